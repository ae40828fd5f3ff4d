// store.h - the history store: every record ever read, in one SQLite file.
//
// The logs forget (their summaries fold old records into totals); the
// store keeps each record once, under its key (kind, own text, occurrence
// in its log), so that recording the same logs again adds nothing and a
// record read after a summary is the one stored before it.  The store holds
// no record's text: a record is found by its kind, its date and a 64-bit
// hash of its key, checked by a second hash (see record_key), so the store
// stays about the size of the logs, and the records of a log read in the
// order of time are looked up and added where the last ones were.  The schema
// lives in one list of steps (MIGRATIONS in store.cpp); PRAGMA user_version
// tells how many of them a store has had.  A run writes in one
// transaction, in WAL mode (a new store's first run through the rollback
// journal): a killed run leaves the store as it was before it or complete.
//
// May touch: nothing itself (declarations; see store.cpp).
// Reports: nothing itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hubstat/records.h"

struct sqlite3;

namespace hubstat {

// The schema version this program writes and reads.
int schema_version();

// A record's key in the store: a 64-bit hash of its kind, text and
// occurrence, and a second one of the same, with another key, that tells a
// record from another whose first hash is the same (SipHash-2-4 both).
struct RecordKey {
    long long hash = 0;
    long long check = 0;
};
RecordKey record_key(Kind kind, const std::string& text, long long occurrence);
// SipHash-2-4 of `data` under the 128-bit key (k0, k1).
unsigned long long siphash24(unsigned long long k0, unsigned long long k1, std::string_view data);

class Store {
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the store at DOS path `path` (created when `create`) and brings
    // its schema up to date; false with `error` naming the file and cause.
    bool open(const std::string& path, bool create, std::string& error);

    // One recording run, in one transaction: begin(), add() for each
    // record, then commit() (or nothing: the destructor gives the run up).
    bool begin(std::string& error);
    // Adds `r` (numbered) unless it is stored already; a routed record
    // stored without its site gets it when `r` has it.
    bool add(const Record& r, std::string& error);
    // Commits the run; `added` how many records were new.  Nothing new, no
    // site learnt: the store stays exactly as it was.
    bool commit(long long& added, std::string& error);

    // Hands the records dated from `from` up to `to` (inclusive days,
    // either may be empty) to `take`, one at a time, in no particular order.
    bool each(const std::string& from, const std::string& to, const std::function<void(const Record&)>& take,
              std::string& error);

    sqlite3* handle() const { return db_; }

private:
    struct Run;
    bool fail(const std::string& what, std::string& error) const;
    bool to_wal();
    std::string path_;
    bool wal_after_run_ = false;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Run> run_;
};

// Applies the schema steps up to version `target` (tests build old stores
// with it); false with `error` set.
bool migrate(sqlite3* db, int target, std::string& error);

}  // namespace hubstat
