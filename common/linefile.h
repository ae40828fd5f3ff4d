// linefile.h - line readers and writers of the programs' text files.
//
// LineReader follows the programs' reading rule: a read takes at most a
// fixed number of characters and ends after a line feed, then its last
// character (the line feed of a complete line) is removed; reading ends at
// the file's size taken when it was opened, or when a read returns nothing.
// read_whole() serves the places where a line must reach its destination
// whole, however long it is.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/dosfile.h"

namespace mvk {

class LineReader {
public:
    // `most`: the most characters one read takes.
    LineReader(dosfs::File& file, size_t most) : file_(file), most_(most), size_(file.size()) {}

    // The next piece without its last character; false at the end.
    bool next(std::string& piece) { return next(piece, most_); }
    bool next(std::string& piece, size_t most);
    // The next whole line without its line feed; `ended` tells whether it
    // had one.  False at the end.
    bool read_whole(std::string& line, bool* ended = nullptr);

    bool more() const { return file_.tell() < size_; }
    long long size() const { return size_; }
    long long tell() const { return file_.tell(); }
    bool seek(long long pos) { return file_.seek(pos); }

private:
    dosfs::File& file_;
    size_t most_;
    long long size_;
};

// One raw line: everything before the carriage return, at most max-1
// characters kept; the character after the CR is dropped.  Returns the
// number kept, or -1 when the end came before a CR.
int ffgets(std::string& line, int max, dosfs::File& handle);
// ffgets for a file that may come from a Unix editor (Morvik's site list):
// a line also ends at a line feed, which is dropped.  A carriage return
// still drops the character after it, so CR LF lines read as with ffgets.
int ffgets_unix(std::string& line, int max, dosfs::File& handle);
// `line` without its last character, then LF (ffputs) or CR LF (fnputs).
bool ffputs(std::string_view line, dosfs::File& handle);
bool fnputs(std::string_view line, dosfs::File& handle);
// Size of the open file; leaves it positioned at its start.
long file_len(dosfs::File& handle);

// True when `text` contains `part`.
inline bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace mvk
