// store.h - the history store: every record ever read, in one SQLite file.
//
// The logs forget (their summaries fold old records into totals); the
// store keeps each record once, under its key (kind, own text, occurrence
// in its log), so that recording the same logs again adds nothing and a
// record read after a summary is the one stored before it.  The schema
// lives in one list of steps (MIGRATIONS in store.cpp); PRAGMA user_version
// tells how many of them a store has had.  A run writes in one
// transaction, in WAL mode: a killed run leaves the store as it was before
// it or complete.
//
// May touch: nothing itself (declarations; see store.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <vector>

#include "hubstat/records.h"

struct sqlite3;

namespace hubstat {

// The schema version this program writes and reads.
int schema_version();

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the store at DOS path `path` (created when `create`) and brings
    // its schema up to date; false with `error` naming the file and cause.
    bool open(const std::string& path, bool create, std::string& error);
    // Adds the records not stored yet in one transaction; `added` how many.
    // A routed record stored without its site gets it when `records` has it.
    bool add(const std::vector<Record>& records, long long& added, std::string& error);
    // The records dated from `from` up to `to` (inclusive days, either may
    // be empty), oldest first.
    bool load(const std::string& from, const std::string& to, std::vector<Record>& out, std::string& error);

    sqlite3* handle() const { return db_; }

private:
    bool fail(const std::string& what, std::string& error) const;
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Applies the schema steps up to version `target` (tests build old stores
// with it); false with `error` set.
bool migrate(sqlite3* db, int target, std::string& error);

}  // namespace hubstat
