// Telvarn on a live hub: the run lock, the dry run and --help/--version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/telvarn/telvarn_tree.h"

namespace {

using testing_support::TelvarnTree;

// One header line, the empty line that ends the header, and a seven-byte body. It is the data file
// of the job in the lock test and in the dry-run test.
const char* const MAIL = "From: ann@else.org\r\n\r\nhello\r\n";

TEST(TelvarnRunLock, SecondRunLogsNothingWhileTheLockIsHeld) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe@hub.org", MAIL);
    const std::string lock = t.path("c/waffle/admin/telvarn.lck");
    // The test holds the lock through its own descriptor. flock() ties a lock to the open file, so
    // the separate open made by the run meets the conflict.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto r = t.telvarn();
    // A run that does its work also ends with 1, so the message and the absent mail log are what
    // tell the refusal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Telvarn is already running: the lock file >c:\\waffle\\admin\\telvarn.lck< is held by "
                         "another run !\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(t.exists("c/waffle/admin/mailcnt"));
    EXPECT_EQ(t.errlog(),
              "DATE -- Run lock >c:\\waffle\\admin\\telvarn.lck< is held by another run, nothing done !\r\n");
    ::close(fd);

    // With the lock released, the lock file still on disk is no hindrance: the waiting job is
    // counted and the file is gone afterwards.
    r = t.telvarn();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(t.maillog().find("Site: site1, To: joe"), std::string::npos);
    EXPECT_FALSE(t.exists("c/waffle/admin/telvarn.lck"));
}

TEST(TelvarnDryRun, LeavesTheTreeByteIdenticalAndShowsTheNewLog) {
    TelvarnTree t;
    t.job("site1", "0001", "C rmail joe@hub.org", MAIL);
    const auto before = t.snapshot();
    auto r = t.run(TELVARN_BIN, {"--dry-run", "c:\\waffle\\telvarn\\telvarn.cfg"}, t.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.snapshot(), before);
    EXPECT_NE(r.out.find("dry-run: created C:\\waffle\\admin\\mailcnt\n"), std::string::npos) << r.out;
    // The log a real run would write is shown on the screen, its lines set behind a bar.
    EXPECT_NE(r.out.find("    | Total:   To: joe, Sum: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dry-run: nothing was changed; a real run would end with status 1\n"), std::string::npos);
}

TEST(TelvarnOptions, HelpAndVersion) {
    TelvarnTree t;
    auto r = t.run(TELVARN_BIN, {"--version"}, t.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "telvarn 1.41\n");
    r = t.run(TELVARN_BIN, {"--help"}, t.env());
    EXPECT_EQ(r.status, 0);
    // rfind() from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(r.out.rfind("Usage: telvarn [--dry-run] [--summary] [--metrics FILE] CONFIGFILE\n", 0), 0u);
    // An option without the config file is a usage error, with its own status.
    r = t.run(TELVARN_BIN, {"--dry-run"}, t.env());
    EXPECT_EQ(r.status, 254);
}

}  // namespace
