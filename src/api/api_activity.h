#pragma once
// How many requests of all ApiClients are waiting for their answer. Tests wait for it to reach zero
// before checking that an answer which came after its page had closed changed nothing.

namespace tavrino {

int runningApiRequests();

}  // namespace tavrino
