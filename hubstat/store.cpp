// store.cpp - the history store on SQLite: schema steps, adding, loading.
//
// May touch: the SQLite history store named by --record (created when missing,
// schema migrated, records added in one transaction) or --db (read); SQLite's
// own "-wal" and "-shm" files beside it.
// Reports: nothing (failures go back to the caller as text naming the store).
#include "hubstat/store.h"

#include <cstdlib>
#include <sqlite3.h>

#include "common/platform/dosfs.h"
#include "common/platform/fault.h"

#include "common/screen.h"

namespace hubstat {
namespace {

// The schema, step by step; a store at version N has had the first N
// steps.  Steps are only ever appended, never changed.
const char* const MIGRATIONS[] = {
    // 1: the records, keyed by kind, own text and occurrence.
    "CREATE TABLE record ("
    " kind INTEGER NOT NULL, date TEXT NOT NULL, site TEXT NOT NULL, sender TEXT NOT NULL,"
    " recipient TEXT NOT NULL, bytes INTEGER NOT NULL, text TEXT NOT NULL, occurrence INTEGER NOT NULL,"
    " UNIQUE (kind, text, occurrence));"
    "CREATE INDEX record_date ON record (date);",
    // 2: the recording runs, and the run that added each record.
    "CREATE TABLE run (id INTEGER PRIMARY KEY, at TEXT NOT NULL, added INTEGER NOT NULL);"
    "ALTER TABLE record ADD COLUMN run INTEGER REFERENCES run (id);",
};
constexpr int VERSIONS = sizeof MIGRATIONS / sizeof MIGRATIONS[0];

// "HubS": marks a file as a hubstat store.
constexpr int APPLICATION_ID = 0x48756253;

// One prepared statement, finalised on every path.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void integer(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    std::string column(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
    }
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

long long single_number(sqlite3* db, const char* sql) {
    Statement q(db, sql);
    if (!q || sqlite3_step(q.s) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(q.s, 0);
}

}  // namespace

int schema_version() { return VERSIONS; }

bool migrate(sqlite3* db, int target, std::string& error) {
    const long long have = single_number(db, "PRAGMA user_version");
    if (have < 0) {
        error = sqlite3_errmsg(db);
        return false;
    }
    if (have > VERSIONS) {
        error = mvk::strf("its schema version %lld is newer than this hubstat's (%d)", have, VERSIONS);
        return false;
    }
    if (have >= target) return true;
    if (!exec(db, "BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bool ok = true;
    for (int v = static_cast<int>(have); ok && v < target; ++v) ok = exec(db, MIGRATIONS[v]);
    ok = ok && exec(db, mvk::strf("PRAGMA user_version = %d; PRAGMA application_id = %d", target, APPLICATION_ID).c_str());
    if (ok && exec(db, "COMMIT")) return true;
    error = sqlite3_errmsg(db);
    exec(db, "ROLLBACK");
    return false;
}

Store::~Store() { sqlite3_close(db_); }

bool Store::fail(const std::string& what, std::string& error) const {
    error = mvk::strf("cannot %s history store %s: %s", what.c_str(), path_.c_str(),
                      db_ ? sqlite3_errmsg(db_) : "out of memory");
    return false;
}

bool Store::open(const std::string& path, bool create, std::string& error) {
    path_ = path;
    const std::string host = dosfs::host_path(path);
    if (host.empty()) {
        error = mvk::strf("cannot open history store %s: No such file or directory", path.c_str());
        return false;
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(host.c_str(), &db_, flags, nullptr) != SQLITE_OK) return fail("open", error);
    sqlite3_busy_timeout(db_, 10000);
    const long long id = single_number(db_, "PRAGMA application_id");
    if (id < 0) return fail("read", error);
    const long long tables = single_number(db_, "SELECT count(*) FROM sqlite_schema");
    if (id != APPLICATION_ID && tables != 0) {
        error = mvk::strf("cannot open history store %s: it is no hubstat history store", path.c_str());
        return false;
    }
    // A store of a newer schema is left as it is, journal mode included.
    const long long version = single_number(db_, "PRAGMA user_version");
    std::string why;
    if (version > VERSIONS) {
        error = mvk::strf("cannot update history store %s: its schema version %lld is newer than this hubstat's (%d)",
                          path.c_str(), version, VERSIONS);
        return false;
    }
    if (!exec(db_, "PRAGMA journal_mode = WAL") || !exec(db_, "PRAGMA synchronous = FULL")) return fail("open", error);
    if (!migrate(db_, VERSIONS, why)) {
        error = mvk::strf("cannot update history store %s: %s", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

bool Store::add(const std::vector<Record>& records, long long& added, std::string& error) {
    added = 0;
    if (!exec(db_, "BEGIN IMMEDIATE")) return fail("write", error);
    const long long before = single_number(db_, "SELECT count(*) FROM record");
    bool ok = before >= 0 && exec(db_, "INSERT INTO run (at, added) VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), 0)");
    const long long run = sqlite3_last_insert_rowid(db_);
    const long long changes_before = sqlite3_total_changes64(db_);
    {
        Statement insert(db_,
                         "INSERT INTO record (kind, date, site, sender, recipient, bytes, text, occurrence, run)"
                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                         " ON CONFLICT (kind, text, occurrence) DO UPDATE SET site = excluded.site, bytes = excluded.bytes"
                         " WHERE record.site = ?10 AND excluded.site <> ?10");
        ok = ok && insert;
        const std::string host = dosfs::host_path(path_);
        for (const Record& r : records) {
            if (!ok) break;
            // The fault seam of test builds counts each insert, so that a
            // test can kill the run in the middle of its transaction.
            if (dosfs::fault::program_point("insert", host) != 0) {
                ok = false;
                break;
            }
            sqlite3_reset(insert.s);
            insert.integer(1, static_cast<int>(r.kind));
            insert.text(2, r.date);
            insert.text(3, r.site);
            insert.text(4, r.sender);
            insert.text(5, r.recipient);
            insert.integer(6, r.bytes);
            insert.text(7, r.text);
            insert.integer(8, r.occurrence);
            insert.integer(9, run);
            insert.text(10, UNKNOWN_SITE);
            ok = sqlite3_step(insert.s) == SQLITE_DONE;
        }
    }
    // Nothing new, no site learnt: the store stays exactly as it was.
    if (ok && sqlite3_total_changes64(db_) == changes_before) return exec(db_, "ROLLBACK") || fail("write", error);
    const long long after = ok ? single_number(db_, "SELECT count(*) FROM record") : -1;
    ok = ok && after >= 0;
    if (ok) {
        added = after - before;
        Statement note(db_, "UPDATE run SET added = ?1 WHERE id = ?2");
        note.integer(1, added);
        note.integer(2, run);
        ok = note && sqlite3_step(note.s) == SQLITE_DONE;
    }
    if (ok && exec(db_, "COMMIT")) return true;
    fail("write", error);
    exec(db_, "ROLLBACK");
    added = 0;
    return false;
}

bool Store::load(const std::string& from, const std::string& to, std::vector<Record>& out, std::string& error) {
    Statement q(db_,
                "SELECT kind, date, site, sender, recipient, bytes, text, occurrence FROM record"
                " WHERE (?1 = '' OR date >= ?1) AND (?2 = '' OR date < ?2 || '~')"
                " ORDER BY date, kind, rowid");
    if (!q) return fail("read", error);
    q.text(1, from);
    q.text(2, to);
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        Record r;
        r.kind = static_cast<Kind>(sqlite3_column_int(q.s, 0));
        r.date = q.column(1);
        r.site = q.column(2);
        r.sender = q.column(3);
        r.recipient = q.column(4);
        r.bytes = sqlite3_column_int64(q.s, 5);
        r.text = q.column(6);
        r.occurrence = sqlite3_column_int64(q.s, 7);
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return fail("read", error);
    return true;
}

}  // namespace hubstat
