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

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// One prepared statement, finalised on every path.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC); }
    void integer(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    void null(int i) { sqlite3_bind_null(s, i); }
    void column(int i, std::string& into) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        if (p == nullptr) into.clear();
        else into.assign(p, static_cast<size_t>(sqlite3_column_bytes(s, i)));
    }
    std::string column(int i) const {
        std::string out;
        column(i, out);
        return out;
    }
    // The fields a report needs, from columns 0 to 5 of a row selected as
    // kind, date, site, sender, recipient, bytes.
    void record_fields(Record& r) const {
        r.kind = static_cast<Kind>(sqlite3_column_int(s, 0));
        column(1, r.date);
        column(2, r.site);
        column(3, r.sender);
        column(4, r.recipient);
        r.bytes = sqlite3_column_int64(s, 5);
    }
};

long long single_number(sqlite3* db, const char* sql) {
    Statement q(db, sql);
    if (!q || sqlite3_step(q.s) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(q.s, 0);
}

// The records of a store from version 3 on: no text, one row a record in a
// table ordered by kind, date and hash, so that the records of one log read
// in the order of time are found and added where the last ones were.
std::string record_table(const char* name) {
    return mvk::strf("CREATE TABLE %s ("
                     " kind INTEGER NOT NULL, date TEXT NOT NULL, hash INTEGER NOT NULL, hash_check INTEGER NOT NULL,"
                     " site TEXT NOT NULL, sender TEXT NOT NULL, recipient TEXT NOT NULL, bytes INTEGER NOT NULL,"
                     " run INTEGER REFERENCES run (id),"
                     " PRIMARY KEY (kind, date, hash)) WITHOUT ROWID",
                     name);
}

// Finds a record in a table of version 3 and adds it when it is not there.
// A record whose first hash another record has already is stored under the
// next free one (hash + 1, + 2, ...; records are never removed, so a record
// is always found on the same way).
class Keeper {
public:
    enum Result { Failed, Stored, Added, SiteLearnt };

    Keeper(sqlite3* db, const char* table)
        : db_(db),
          find_(db, mvk::strf("SELECT hash_check, site FROM %s WHERE kind = ?1 AND date = ?2 AND hash = ?3", table)),
          insert_(db, mvk::strf("INSERT INTO %s (kind, date, hash, hash_check, site, sender, recipient, bytes, run)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT DO NOTHING",
                                table)),
          learn_(db, mvk::strf("UPDATE %s SET site = ?4, bytes = ?5 WHERE kind = ?1 AND date = ?2 AND hash = ?3", table)) {}

    bool ready() const { return find_ && insert_ && learn_; }

    // `run` < 0: no run.  A run that reads a log again finds its records
    // one after the other, and then adds the new ones at its end: as long
    // as the last record was found, the next one is looked for first,
    // otherwise it is added first (and looked at only when its key is taken).
    Result keep(const Record& r, const RecordKey& key, long long run) {
        for (unsigned long long hash = static_cast<unsigned long long>(key.hash);; ++hash) {
            const long long h = static_cast<long long>(hash);
            if (!found_last_) {
                const Result added = insert(r, h, key.check, run);
                if (added != Stored) return added;
            }
            sqlite3_reset(find_.s);
            find_.integer(1, static_cast<int>(r.kind));
            find_.text(2, r.date);
            find_.integer(3, h);
            const int rc = sqlite3_step(find_.s);
            if (rc == SQLITE_DONE) {
                found_last_ = false;
                return insert(r, h, key.check, run);
            }
            if (rc != SQLITE_ROW) return Failed;
            if (sqlite3_column_int64(find_.s, 0) != key.check) continue;  // another record's hash
            found_last_ = true;
            find_.column(1, site_);
            sqlite3_reset(find_.s);
            if (site_ != UNKNOWN_SITE || r.site == UNKNOWN_SITE) return Stored;
            sqlite3_reset(learn_.s);
            learn_.integer(1, static_cast<int>(r.kind));
            learn_.text(2, r.date);
            learn_.integer(3, h);
            learn_.text(4, r.site);
            learn_.integer(5, r.bytes);
            return sqlite3_step(learn_.s) == SQLITE_DONE ? SiteLearnt : Failed;
        }
    }

private:
    // Added, or Stored when the key is taken.
    Result insert(const Record& r, long long hash, long long check, long long run) {
        sqlite3_reset(insert_.s);
        insert_.integer(1, static_cast<int>(r.kind));
        insert_.text(2, r.date);
        insert_.integer(3, hash);
        insert_.integer(4, check);
        insert_.text(5, r.site);
        insert_.text(6, r.sender);
        insert_.text(7, r.recipient);
        insert_.integer(8, r.bytes);
        if (run < 0) insert_.null(9);
        else insert_.integer(9, run);
        if (sqlite3_step(insert_.s) != SQLITE_DONE) return Failed;
        return sqlite3_changes(db_) == 1 ? Added : Stored;
    }

    sqlite3* db_;
    Statement find_, insert_, learn_;
    std::string site_;
    bool found_last_ = true;
};

// Version 2 to 3: every record gets its key from its text and occurrence,
// and loses the text.
bool drop_the_texts(sqlite3* db) {
    if (!exec(db, record_table("record_v3").c_str())) return false;
    {
        Keeper keeper(db, "record_v3");
        Statement old(db, "SELECT kind, date, site, sender, recipient, bytes, text, occurrence, run FROM record ORDER BY rowid");
        if (!keeper.ready() || !old) return false;
        Record r;
        int rc;
        while ((rc = sqlite3_step(old.s)) == SQLITE_ROW) {
            old.record_fields(r);
            old.column(6, r.text);
            r.occurrence = sqlite3_column_int64(old.s, 7);
            const long long run = sqlite3_column_type(old.s, 8) == SQLITE_NULL ? -1 : sqlite3_column_int64(old.s, 8);
            if (keeper.keep(r, record_key(r.kind, r.text, r.occurrence), run) != Keeper::Added) return false;
        }
        if (rc != SQLITE_DONE) return false;
    }
    return exec(db, "DROP TABLE record; ALTER TABLE record_v3 RENAME TO record;");
}

// The schema, step by step; a store at version N has had the first N
// steps.  Steps are only ever appended, never changed.
struct Step {
    const char* sql;
    bool (*run)(sqlite3*);
};
const Step MIGRATIONS[] = {
    // 1: the records, keyed by kind, own text and occurrence.
    {"CREATE TABLE record ("
     " kind INTEGER NOT NULL, date TEXT NOT NULL, site TEXT NOT NULL, sender TEXT NOT NULL,"
     " recipient TEXT NOT NULL, bytes INTEGER NOT NULL, text TEXT NOT NULL, occurrence INTEGER NOT NULL,"
     " UNIQUE (kind, text, occurrence));"
     "CREATE INDEX record_date ON record (date);",
     nullptr},
    // 2: the recording runs, and the run that added each record.
    {"CREATE TABLE run (id INTEGER PRIMARY KEY, at TEXT NOT NULL, added INTEGER NOT NULL);"
     "ALTER TABLE record ADD COLUMN run INTEGER REFERENCES run (id);",
     nullptr},
    // 3: records keyed by kind, date and the hashes of their key, without
    // their text (the unique index over every text made the store several
    // times the size of the logs).
    {nullptr, drop_the_texts},
};
constexpr int VERSIONS = sizeof MIGRATIONS / sizeof MIGRATIONS[0];

bool apply(sqlite3* db, const Step& step) { return step.sql != nullptr ? exec(db, step.sql) : step.run(db); }

// "HubS": marks a file as a hubstat store.
constexpr int APPLICATION_ID = 0x48756253;

// Fixed for ever: the keys of stored records are made with them.
constexpr unsigned long long HASH_KEY[2] = {0x6875627374617431ULL, 0x7265636f72646b31ULL};
constexpr unsigned long long CHECK_KEY[2] = {0x6875627374617432ULL, 0x636865636b6b6532ULL};

unsigned long long rotl(unsigned long long x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

unsigned long long siphash24(unsigned long long k0, unsigned long long k1, std::string_view data) {
    unsigned long long v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
    unsigned long long v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    auto byte = [&](size_t i) { return static_cast<unsigned long long>(static_cast<unsigned char>(data[i])); };
    const size_t whole = data.size() / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) {
        unsigned long long m = 0;
        for (int i = 7; i >= 0; --i) m = (m << 8) | byte(at + static_cast<size_t>(i));
        v3 ^= m, round(), round(), v0 ^= m;
    }
    unsigned long long last = static_cast<unsigned long long>(data.size() & 0xff) << 56;
    for (size_t i = whole; i < data.size(); ++i) last |= byte(i) << (8 * (i - whole));
    v3 ^= last, round(), round(), v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

RecordKey record_key(Kind kind, const std::string& text, long long occurrence) {
    // The kind, the occurrence as 8 bytes (least significant first), the text.
    std::string key(9, '\0');
    key[0] = static_cast<char>(static_cast<int>(kind));
    const auto n = static_cast<unsigned long long>(occurrence);
    for (int i = 0; i < 8; ++i) key[static_cast<size_t>(1 + i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    key += text;
    return {static_cast<long long>(siphash24(HASH_KEY[0], HASH_KEY[1], key)),
            static_cast<long long>(siphash24(CHECK_KEY[0], CHECK_KEY[1], key))};
}

int schema_version() { return VERSIONS; }

namespace {

// Steps `from` to `target` within the transaction in hand.
bool apply_steps(sqlite3* db, int from, int target) {
    bool ok = true;
    for (int v = from; ok && v < target; ++v) ok = apply(db, MIGRATIONS[v]);
    return ok && exec(db, mvk::strf("PRAGMA user_version = %d; PRAGMA application_id = %d", target, APPLICATION_ID).c_str());
}

}  // namespace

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
    if (apply_steps(db, static_cast<int>(have), target) && exec(db, "COMMIT")) {
        // The texts' pages are free now: a store that had records gives
        // them back (a failure leaves it whole, only larger).
        if (have >= 1 && have < 3 && target >= 3) exec(db, "VACUUM");
        return true;
    }
    error = sqlite3_errmsg(db);
    exec(db, "ROLLBACK");
    return false;
}

// One recording run: its transaction, its row in the run table, what it did.
struct Store::Run {
    Keeper keeper;
    long long id = 0;
    long long added = 0;
    bool changed = false;
    std::string host;  // the store's host path, for the fault seam
    Run(sqlite3* db) : keeper(db, "record") {}
};

Store::Store() = default;

bool Store::to_wal() {
    if (!wal_after_run_) return true;
    wal_after_run_ = false;
    return exec(db_, "PRAGMA journal_mode = WAL");
}

Store::~Store() {
    if (run_) {
        run_.reset();
        exec(db_, "ROLLBACK");
    }
    sqlite3_close(db_);
}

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
    // One thread: SQLite's own mutexes are not needed.
    if (sqlite3_open_v2(host.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return fail("open", error);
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
    // A store made by this run takes its first records through the rollback
    // journal, straight into the file (WAL would write them twice: into the
    // log and then into the store), and goes over to WAL after the run; a
    // run killed before is rolled back by the next opening, which makes the
    // store WAL then.
    // Its schema is made in the same transaction.
    wal_after_run_ = create && tables == 0;
    if (!exec(db_, wal_after_run_ ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL") ||
        !exec(db_, "PRAGMA synchronous = FULL"))
        return fail("open", error);
    if (!wal_after_run_ && !migrate(db_, VERSIONS, why)) {
        error = mvk::strf("cannot update history store %s: %s", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

bool Store::begin(std::string& error) {
    if (!exec(db_, "BEGIN IMMEDIATE")) return fail("write", error);
    // A new store: its schema comes with its first run.
    const bool schema_made = wal_after_run_ && single_number(db_, "PRAGMA user_version") == 0;
    if (schema_made && !apply_steps(db_, 0, VERSIONS)) {
        fail("update", error);
        exec(db_, "ROLLBACK");
        return false;
    }
    run_ = std::make_unique<Run>(db_);
    run_->changed = schema_made;
    run_->host = dosfs::host_path(path_);
    if (!run_->keeper.ready() ||
        !exec(db_, "INSERT INTO run (at, added) VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), 0)"))
        return fail("write", error);
    run_->id = sqlite3_last_insert_rowid(db_);
    return true;
}

bool Store::add(const Record& r, std::string& error) {
    // The fault seam of test builds counts each record, so that a test can
    // kill the run in the middle of its transaction.
    if (dosfs::fault::program_point("insert", run_->host) != 0) return fail("write", error);
    switch (run_->keeper.keep(r, record_key(r.kind, r.text, r.occurrence), run_->id)) {
        case Keeper::Failed: return fail("write", error);
        case Keeper::Stored: return true;
        case Keeper::Added: ++run_->added; break;
        case Keeper::SiteLearnt: break;
    }
    run_->changed = true;
    return true;
}

bool Store::commit(long long& added, std::string& error) {
    added = 0;
    const long long news = run_->added;
    const bool changed = run_->changed;
    const long long id = run_->id;
    run_.reset();  // its statements go before the transaction ends
    // Nothing new, no site learnt: the store stays exactly as it was.
    if (!changed) return (exec(db_, "ROLLBACK") && to_wal()) || fail("write", error);
    bool ok;
    {
        Statement note(db_, "UPDATE run SET added = ?1 WHERE id = ?2");
        note.integer(1, news);
        note.integer(2, id);
        ok = note && sqlite3_step(note.s) == SQLITE_DONE;
    }
    if (ok && exec(db_, "COMMIT")) {
        added = news;
        return to_wal() || fail("write", error);
    }
    fail("write", error);
    exec(db_, "ROLLBACK");
    return false;
}

bool Store::each(const std::string& from, const std::string& to, const std::function<void(const Record&)>& take,
                 std::string& error) {
    // The last day's records are those before the day's date followed by '~'.
    Statement q(db_, std::string("SELECT kind, date, site, sender, recipient, bytes FROM record"
                                 " WHERE kind IN (1, 2, 3, 4) AND date >= ?1") +
                         (to.empty() ? "" : " AND date < ?2"));
    if (!q) return fail("read", error);
    const std::string end = to + "~";
    q.text(1, from);
    if (!to.empty()) q.text(2, end);
    Record r;
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        q.record_fields(r);
        take(r);
    }
    if (rc != SQLITE_DONE) return fail("read", error);
    return true;
}

}  // namespace hubstat
