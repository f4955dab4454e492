#include "models/desktop_sync.h"

#include "util/errors.h"
#include "util/json.h"

namespace tavrino {

DesktopSyncPendingItem DesktopSyncPendingItem::fromJson(const Json& obj) {
    DesktopSyncPendingItem s;
    if (!obj.is_object()) return s;
    s.sync_id = jsonText(obj, "sync_id");
    s.kind = jsonText(obj, "kind");
    s.tax_id = jsonText(obj, "tax_id");
    s.period = jsonText(obj, "period");
    s.posting_id = jsonText(obj, "posting_id");
    s.upload_id = jsonText(obj, "upload_id");
    s.has_file = jsonIsTrue(obj, "has_file");
    s.file_name = jsonText(obj, "file_name");
    s.summary = jsonText(obj, "summary");
    s.expire_at = jsonText(obj, "expire_at");
    s.created_at = jsonText(obj, "created_at");
    if (auto it = obj.find("posting"); it != obj.end() && it->is_object()) {
        // A task that does not read is no task: the item is then skipped, not the listing.
        try {
            s.posting = PostingTaskDetail::fromJson(*it);
        } catch (const RecordFormatError&) {
        }
    }
    return s;
}

}  // namespace tavrino
