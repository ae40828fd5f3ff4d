// linefile.h - line readers and writers of the programs' text files.
//
// LineReader follows the programs' reading rule: a read takes at most a
// fixed number of characters and ends after a line feed, then its last
// character (the line feed of a complete line) is removed; reading ends at
// the file's size taken when it was opened, or when a read returns nothing.
// read_whole() serves the places where a line must reach its destination
// whole, however long it is; read_start() and LineText serve the places that
// look at a line as a whole but must not hold a line of any length in
// memory: a line longer than LINE_PART characters stays in its file and is
// searched, copied and read from there in parts.
//
// May touch: nothing itself (declarations; the readers and writers work on a
// file their caller has open, see linefile.cpp).
// Reports: nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

namespace mvk {

// The most characters of one line that a reader keeps in memory at a time.
constexpr size_t LINE_PART = 64 * 1024;

// The next line as far as a reader keeps it (LineReader::read_start).
struct LineStart {
    std::string text;     // the whole line without its line feed, or its first characters
    bool whole = true;    // `text` is the whole line
    bool ended = false;   // the line had a line feed
    long long begin = 0;  // file position of its first character
    long long end = 0;    // file position behind its last character (before its line feed)
};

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
    // The next part of the line in hand, at most `most` characters; `ended`
    // tells whether the line's line feed came with it (it is removed).
    // False at the end.
    bool next_part(std::string& part, size_t most, bool& ended);
    // The next line whole when it has at most `most` characters, otherwise
    // its first `most` characters; either way the reader stands behind the
    // line's end afterwards.  False at the end.
    bool read_start(LineStart& line, size_t most = LINE_PART);

    bool more() const { return tell() < size_; }
    long long size() const { return size_; }
    // Behind the line that read_start gave last, whatever was read of it since.
    long long tell() const { return resume_ >= 0 ? resume_ : file_.tell(); }
    bool seek(long long pos) {
        resume_ = -1;
        return file_.seek(pos);
    }

private:
    void resume();  // back behind the last line of read_start

    dosfs::File& file_;
    size_t most_;
    long long size_;
    long long resume_ = -1;
};

// One line of a text file seen as a whole: held in memory (`whole`), or
// left in its file between two positions, where every search and copy reads
// it in parts of LINE_PART characters.  Positions are counted from the
// line's first character.  The file's read position is left anywhere.
class LineText {
public:
    static constexpr size_t npos = std::string_view::npos;
    explicit LineText(std::string_view whole) : start_(whole), size_(whole.size()) {}
    // `part`: the most characters read at a time.
    LineText(dosfs::File& file, const LineStart& line, size_t part = LINE_PART)
        : file_(line.whole ? nullptr : &file), start_(line.text), begin_(line.begin),
          size_(line.whole ? line.text.size() : static_cast<size_t>(line.end - line.begin)), part_(part) {}

    size_t size() const { return size_; }
    // The same line in small letters (dosfs::lower) for every search, text
    // and copy; start() stays as it is.
    LineText folded() const {
        LineText low = *this;
        low.fold_ = true;
        return low;
    }
    // The whole line, or as much of its start as is in memory.
    std::string_view start() const { return start_; }
    bool starts_with(std::string_view head) const;
    // First occurrence of `part` at or after `from`, or npos.
    size_t find(std::string_view part, size_t from = 0) const;
    // Last occurrence of `part`, or npos.
    size_t rfind(std::string_view part) const;
    // The characters from `from` to `to` (the caller keeps them few).
    std::string text(size_t from, size_t to) const;
    // Hands the characters from `from` on, one at a time, to `take` until it
    // returns false or the line ends.
    template <class Take> void each_char(size_t from, Take take) const;
    // Writes the characters from `from` to `to` to `out` in parts.
    bool copy(size_t from, size_t to, dosfs::File& out) const;
    // Writes the whole line followed by `end` (a line held in memory in one write).
    bool write_line(dosfs::File& out, std::string_view end) const;
    // Hands the characters from `from` to `to` to `take` in parts
    // (std::string_view); false as soon as `take` is.
    template <class Take> bool each_part(size_t from, size_t to, Take take) const;

private:
    size_t search(std::string_view part, size_t from, bool last) const;

    dosfs::File* file_ = nullptr;  // null: the line is `start_`
    std::string_view start_;
    long long begin_ = 0;
    size_t size_ = 0;
    size_t part_ = LINE_PART;
    bool fold_ = false;
};

template <class Take> void LineText::each_char(size_t from, Take take) const {
    each_part(from, size_, [&](std::string_view part) {
        for (char c : part)
            if (!take(c)) return false;
        return true;
    });
}

template <class Take> bool LineText::each_part(size_t from, size_t to, Take take) const {
    if (to > size_) to = size_;
    if (from >= to) return true;
    if (file_ == nullptr) {
        if (!fold_) return take(start_.substr(from, to - from));
        for (size_t at = from; at < to; at += part_) {
            const std::string low = dosfs::lower(std::string(start_.substr(at, std::min(part_, to - at))));
            if (!take(std::string_view(low))) return false;
        }
        return true;
    }
    if (!file_->seek(begin_ + static_cast<long long>(from))) return false;
    for (size_t at = from; at < to;) {
        std::string part = file_->read(std::min(part_, to - at));
        if (part.empty()) return false;
        at += part.size();
        if (fold_) part = dosfs::lower(std::move(part));
        if (!take(std::string_view(part))) return false;
    }
    return true;
}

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
