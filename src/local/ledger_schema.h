#pragma once
// The ledger file format: twenty local_ tables, schema version 20, steps 1..20.
#include <string>

#include "local/ledger_line_sums.h"

namespace tavrino::sql {
class Database;
}

namespace tavrino::schema {

constexpr int kVersion = 20;

// Runs schema step n (1..20) on an open database inside the caller's transaction.
void runStep(sql::Database& db, int n);
// Opens path with the schema: creation for a new or empty file, upgrade steps for an older
// ledger, all in one exclusive transaction; then user_version = 20. The line sums beside the
// schema (ledger_line_sums.h) are made or rebuilt when missing or not current, without touching
// the version. A newer file, a damaged one
// (quick_check) and any file without our tables are refused with LedgerError and left untouched.
// `unchangedSinceCleanClose` skips the whole-file check for a file this program closed cleanly
// and nobody has touched since (see ledger_clean_close.h); `checkProgress` is told how far that
// check has come.
void openWithSchema(sql::Database& db, const std::string& path, bool unchangedSinceCleanClose = false,
                    const line_sums::Progress& progress = {}, const line_sums::Progress& checkProgress = {});

}  // namespace tavrino::schema
