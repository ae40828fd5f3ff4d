// dosfile.h - DOS text and raw files on a POSIX host.
//
// Text mode turns CR LF into LF on reading (a lone CR stays) and LF into
// CR LF on writing; raw mode passes bytes as they are.  The position is the
// byte offset in the file in both modes, as on DOS.  A File closes itself
// (what is buffered is written first); close() tells whether every write
// reached the file.  Reads and writes go through a buffer of its own, so
// that a small file costs an open, a read or a write, and a close.
//
// May touch: nothing itself (declarations; see dosfile.cpp).
// Reports: nothing itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dosfs {

struct FileFacts;  // dosfs.h

// OverRaw writes raw bytes over a file from its start without cutting it
// first (for a scratch file about to be rewritten whole: truncate() at the
// end then drops what is left of the old bytes, and no blocks are freed and
// taken again).
enum class Mode { ReadText, ReadRaw, WriteText, WriteRaw, AppendText, AppendRaw, OverRaw };

// The first file of this process that could not be written, made, renamed
// or removed because the file system refused it (no room, no permission, a
// read-only or immutable file), with the cause; err is 0 while there was
// none.  Such a failure may also hit the error log, so the programs report
// it once more at their end.  A name that does not exist (ENOENT, ENOTDIR)
// or exists already (EEXIST) is no such failure: the callers test for it.
struct WriteFailure {
    std::string path;  // DOS name
    int err = 0;
};
const WriteFailure& write_failure();
void forget_write_failure();
// How many refused writes this process has met: a step of a run that saw
// this number rise did not get done.
long write_failures();
// Notes a failure of changing the host file `host`: any refusal but a
// missing or taken name (which the callers report in their own words),
// among them a link or a file that is not a regular one in the file's
// place, and a directory on the way that leads off the drives.
void note_write_failure(const std::string& host, int err);

// The same for inputs: the first file or directory of this process that
// was there and could not be opened or read (no permission, a failing
// device, an interrupted call), and how many such failures there were.
// A name that is not there (ENOENT, ENOTDIR) and what the layer refuses
// to read (a link in a file's place, what is not a regular file, a
// directory leading off the drives) count as absent, not as failures.
const WriteFailure& read_failure();
long read_failures();
bool counts_as_absent(int err);
// Notes the failure `err` of reading the host file or directory `host`
// (nothing when it counts as absent).
void note_read_failure(const std::string& host, int err);

// What tells one state of a file from another: its identity, size and
// times of change.  Two readings with the same stamp read the same bytes.
struct Stamp {
    unsigned long long dev = 0, ino = 0;
    long long size = 0, mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

class File {
public:
    File() = default;
    File(const std::string& path, Mode mode) { open(path, mode); }
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens `path`.  A link in the file's place is never followed (ELOOP),
    // and what is not a regular file (a FIFO, a device) is refused without
    // waiting for it (ENXIO), both reported on the error stream; a
    // directory on the way that leads off the drives fails with ELOOP.
    bool open(const std::string& path, Mode mode);
    // Opens a temporary or work file of the program's own (WriteText or
    // WriteRaw): whatever stands under the name is removed first (a link
    // itself, never what it names), then the file is made exclusively.
    bool create(const std::string& path, Mode mode);
    // Makes a new file of the run's own (WriteRaw or WriteText), private to
    // its user: EEXIST when anything stands under the name, which is then
    // left as it is.
    bool create_only(const std::string& path, Mode mode);
    // As create(), where the run knows the name to be free (it emptied the
    // directory, or moved the file under it away): the file is made
    // exclusively at once, and only what is found under the name all the
    // same is removed first, as create() removes it.
    bool create_in_free_name(const std::string& path, Mode mode);
    // What the open file is (device and inode, owner, mode, names).
    bool facts(FileFacts& facts) const;
    // The owner (where the run may set it) and the permission bits of
    // `like`; false when the bits could not be set.
    bool take_owner_and_mode(const FileFacts& like);
    // A further name for the open file itself, whatever its old name names
    // by now; EEXIST when `path` is taken.
    bool link_as(const std::string& path);
    // Opens a file of the program's own that lies where others may write
    // (a processed-job list): as open(), but one with a second name (a
    // hard link) is refused also for reading.
    bool open_unshared(const std::string& path, Mode mode);
    // A private scratch file of the process (no name, gone when closed),
    // open for writing raw; read_back() then reads it from its start.
    bool create_scratch();
    // A file open for reading or a scratch file: from now on read in
    // `mode` (ReadText or ReadRaw), from its start.
    bool read_back(Mode mode);
    // The open file's stamp (false when it cannot be had).
    bool stamp(Stamp& out) const;
    bool is_open() const { return fd_ >= 0; }
    explicit operator bool() const { return is_open(); }

    // The file's size in bytes; leaves the position at the start.
    long long size();
    long long tell() const { return pos_; }
    bool seek(long long pos);

    // One byte as stored, or -1 at the end.
    int get();
    // At most `most` characters, ending after a line feed; empty at the end.
    std::string read(size_t most);
    // A whole line with its line feed (the last line may have none);
    // false at the end of the file.
    bool read_line(std::string& line);

    bool write(std::string_view text);
    bool flush();
    // Flushes and forces the content to disk.
    bool sync();
    // For many files made durable together: start_writeback() flushes and
    // starts writing the content to disk without waiting; sync_data() then
    // forces the content and what is needed to read it (its size and
    // blocks, not its times) to disk.
    bool start_writeback();
    bool sync_data();
    // For a group of files on one file system: ready_for_sync() flushes
    // what is buffered; sync_file_system() then forces every file of that
    // file system to disk at once (syncfs), and fails when the writing of
    // any of them failed since this file was opened, so that a file opened
    // before a group was written answers for the whole group.  It is only
    // done where file_system_sync_tells() (false: sync_data() each).
    bool ready_for_sync();
    bool file_system_sync_tells();
    bool sync_file_system();
    // False when a write failed or the file could not be closed.
    bool close();
    // Closes a file whose content is on disk already or no longer matters
    // (flushed after each write, or being removed): no failure to report.
    void drop();
    // Cuts a file open for writing back to `size` bytes (a line cut off
    // by a failure); the position is then its end.
    bool truncate(long long size);
    // errno of the first failure (of an open, a read or a write).
    int error() const { return err_; }
    // Which file is open, as the host tells files apart: its device and
    // inode.  False when the file is not open or cannot be asked.
    struct Identity {
        unsigned long long dev = 0, ino = 0;
        bool operator==(const Identity&) const = default;
    };
    bool identity(Identity& id) const;

private:
    enum class Making { No, Anew, Only, Free };
    bool open_as(const std::string& path, Mode mode, Making making, bool unshared = false);
    int next_char();  // text-mode translation of one character
    bool text() const { return mode_ == Mode::ReadText || mode_ == Mode::WriteText || mode_ == Mode::AppendText; }
    bool reading() const { return mode_ == Mode::ReadText || mode_ == Mode::ReadRaw; }
    bool note(int err);
    bool note_flush(int err);  // a failed flush: a failed write in every mode
    bool fill();           // reads the next buffer full; false at the end
    bool drain();          // writes out what is buffered
    bool put(const char* data, size_t len);
    void release();        // closes without a word

    int fd_ = -1;
    std::string host_;  // the host path, for the record of a failed write
    Mode mode_ = Mode::ReadRaw;
    long long pos_ = 0;
    int err_ = 0;
    size_t plain_run(size_t most) const;  // bytes from buf_pos_ on that need no translation

    char* buf_ = nullptr;   // made at the first open, kept until the File goes
    long long buf_at_ = 0;  // reading: the file offset of buf_[0]
    size_t buf_len_ = 0;    // reading: bytes in buf_; writing: bytes waiting
    size_t buf_pos_ = 0;    // reading: the next byte to hand out
};

// An exclusive lock of one run, on a lock file that dies with the process
// (flock).  The file is removed again when the lock is given back.  In a
// dry run no lock file is made: an existing one is only tested.
class RunLock {
public:
    enum class State { Taken, Held, Unavailable };
    RunLock() = default;
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Held: another process holds it; Unavailable: no lock file can be made
    // there (the run goes on without one).
    State acquire(const std::string& path);
    void release();

private:
    int fd_ = -1;
    std::string host_;
};

}  // namespace dosfs
