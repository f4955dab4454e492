#pragma once
// The folder tree of source documents beside the user's ledger. The owner is one value shared by
// the whole program, set by the start-up gate right after every ledger owner change, so that the
// store always writes into the folder of the ledger that is open.
#include <atomic>
#include <cstdint>

namespace tavrino {

class AttachmentStore {
public:
    static int64_t ownerUid() { return owner().load(); }
    static void setOwnerUid(int64_t uid) { owner().store(uid < 1 ? 0 : uid); }

private:
    static std::atomic<int64_t>& owner() {
        static std::atomic<int64_t> uid{0};
        return uid;
    }
};

}  // namespace tavrino
