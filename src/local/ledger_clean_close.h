#pragma once
// The whole-file integrity check at open reads every page: seconds on years of books. A file this
// program closed cleanly and nobody has touched since needs no second look, so a clean close
// leaves a fingerprint of the file beside it (size, modification time, the SQLite header with its
// change counter), and the next open skips the check only when the file still matches it. The
// fingerprint is removed at open, so a session that ends in a crash leaves none and the next open
// checks the file again; any write, restore or copy over the file changes what is compared.
#include <string>

namespace tavrino::clean_close {

std::string markerPath(const std::string& dbPath);

// After the ledger's connection is closed. Best effort: without a marker the next open checks.
void record(const std::string& dbPath);

// At open, before anything reads the file: true when the file is as the last clean close left it.
// Removes the marker either way.
bool takeUnchanged(const std::string& dbPath);

}  // namespace tavrino::clean_close
