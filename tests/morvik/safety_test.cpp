// Morvik on a live hub: the run lock, the dry run and --help/--version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/morvik/morvik_tree.h"

namespace {

using testing_support::MorvikTree;

// Whole runs on a host tree show what keeps a live hub unharmed: a second run stops while another
// holds the lock, and a dry run only tells what it would do. The lock is a flock on the lock file,
// not the file's existence. This test therefore holds it through its own descriptor, sees the run
// refused, closes the descriptor and expects the next run to succeed although the file is still
// there.
TEST(MorvikRunLock, SecondRunTouchesNothingWhileTheLockIsHeld) {
    MorvikTree t;
    t.write("c/waffle/morvik/counter", "3\r\n");
    const std::string lock = t.path("c/waffle/admin/morvik.lck");
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // another run holds it
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Morvik is already running: the lock file >c:\\waffle\\admin\\morvik.lck< is held by "
                     "another run !\n\n");
    EXPECT_EQ(t.errlog(),
              "DATE -- Run lock >c:\\waffle\\admin\\morvik.lck< is held by another run, nothing done !\r\n");
    EXPECT_EQ(t.calls(), "") << "no batcher";
    ::close(fd);  // the holder ends: its lock dies with it

    r = t.morvik({{"MAILAMOUNT", "c:\\m"}});
    EXPECT_EQ(r.status, 0) << "a lock file left by a killed run is no obstacle";
    EXPECT_FALSE(t.exists("c/waffle/admin/morvik.lck")) << "the run removes its lock file";
}

TEST(MorvikRunLock, RunsWithoutALockWhereNoneCanBeMade) {
    MorvikTree t;
    // The log path leads into a directory that does not exist. A lock that cannot be made is no
    // reason to stop, unlike one held by another run.
    auto r = t.morvik({{"MAILAMOUNT", "c:\\m"}, {"WAFADMIN", "c:\\nodir\\morvik.log"}});
    EXPECT_EQ(r.status, 0);
}

TEST(MorvikDryRun, LeavesTheTreeByteIdenticalAndNamesWhatARunChanges) {
    MorvikTree t;
    // Written before the snapshot, so that the comparison covers only what the dry run does.
    t.write("c/waffle/morvik/counter", "12\r\n");
    const auto before = t.snapshot();
    auto dry = t.morvik({{"MVKDEBUG", "1"}}, "--dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(t.snapshot(), before);
    EXPECT_NE(dry.out.find("dry-run: would run >batch.exe< in C:\\waffle\\spool\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("dry-run: created C:\\waffle\\admin\\morvik.log\n"), std::string::npos);
    EXPECT_NE(dry.out.find("dry-run: nothing was changed; a real run would end with status 0\n"), std::string::npos);
    // The batcher is named in the output but must not have been started.
    EXPECT_EQ(t.calls(), "");
}

TEST(MorvikOptions, HelpAndVersion) {
    MorvikTree t;
    auto r = t.run(MORVIK_BIN, {"--version"}, t.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "morvik 1.41\n");
    r = t.run(MORVIK_BIN, {"--help"}, t.env());
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("Usage: morvik [--dry-run] [--summary] [--metrics FILE] CONFIGFILE\n", 0), 0u);
    // An option does not stand in for the config file, so this is still the usage error.
    r = t.run(MORVIK_BIN, {"--dry-run"}, t.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Syntax : MORVIK 'CONFIGFILE'"), std::string::npos);
}

}  // namespace
