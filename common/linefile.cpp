// linefile.cpp - line readers and writers.
//
// May touch: only the file its caller has opened and hands over (read, or
// written line by line); opens, creates and removes nothing.
// Reports: nothing.
#include "common/linefile.h"

namespace mvk {

void LineReader::resume() {
    if (resume_ < 0) return;
    file_.seek(resume_);
    resume_ = -1;
}

bool LineReader::next(std::string& piece, size_t most) {
    resume();
    if (file_.tell() >= size_) return false;
    piece = file_.read(most);
    if (piece.empty()) return false;
    piece.pop_back();
    return true;
}

bool LineReader::read_whole(std::string& line, bool* ended) {
    resume();
    if (file_.tell() >= size_) return false;
    if (!file_.read_line(line)) return false;
    const bool lf = !line.empty() && line.back() == '\n';
    if (lf) line.pop_back();
    if (ended != nullptr) *ended = lf;
    return true;
}

bool LineReader::next_part(std::string& part, size_t most, bool& ended) {
    resume();
    ended = false;
    if (file_.tell() >= size_) return false;
    part = file_.read(most);
    if (part.empty()) return false;
    ended = part.back() == '\n';
    if (ended) part.pop_back();
    return true;
}

bool LineReader::read_start(LineStart& line, size_t most) {
    resume();
    line.begin = file_.tell();
    // One character more than kept tells a line of exactly `most` from a longer one.
    if (!next_part(line.text, most + 1, line.ended)) return false;
    line.whole = line.ended || line.text.size() <= most || !more();
    line.end = line.begin + static_cast<long long>(line.text.size());
    if (line.whole) return true;
    line.text.pop_back();
    std::string part;
    bool ended = false;
    long long at = file_.tell();
    while (!ended && next_part(part, LINE_PART, ended)) {
        line.end = at + static_cast<long long>(part.size());
        at = file_.tell();
    }
    // A LineText of the line may read in it; the next read goes on behind it.
    resume_ = at;
    return true;
}

bool LineText::starts_with(std::string_view head) const {
    if (!fold_ && (head.size() <= start_.size() || file_ == nullptr)) return start_.starts_with(head);
    return head.size() <= size_ && text(0, head.size()) == head;
}

size_t LineText::search(std::string_view part, size_t from, bool last) const {
    if (file_ == nullptr && !fold_) {
        if (last) return start_.rfind(part);
        return from > start_.size() ? npos : start_.find(part, from);
    }
    if (from > size_) return npos;
    if (part.empty()) return last ? size_ : from;
    // A match may run over the border of two parts: the last characters of
    // one part, too few to hold a match of their own, go before the next.
    std::string window;
    size_t window_at = from, found = npos;
    each_part(from, size_, [&](std::string_view piece) {
        window.append(piece);
        for (size_t at = window.find(part); at != std::string::npos; at = window.find(part, at + 1)) {
            found = window_at + at;
            if (!last) return false;
        }
        const size_t keep = std::min(window.size(), part.size() - 1);
        window_at += window.size() - keep;
        window.erase(0, window.size() - keep);
        return true;
    });
    return found;
}

size_t LineText::find(std::string_view part, size_t from) const { return search(part, from, false); }

size_t LineText::rfind(std::string_view part) const { return search(part, 0, true); }

std::string LineText::text(size_t from, size_t to) const {
    std::string out;
    each_part(from, to, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

bool LineText::copy(size_t from, size_t to, dosfs::File& out) const {
    return each_part(from, to, [&](std::string_view piece) { return out.write(piece); });
}

bool LineText::write_line(dosfs::File& out, std::string_view end) const {
    if (file_ == nullptr && !fold_) return out.write(std::string(start_) + std::string(end));
    return copy(0, size_, out) && out.write(end);
}

int ffgets(std::string& line, int max, dosfs::File& handle) {
    int c = handle.get();
    if (c < 0) return -1;  // already at the end: `line` stays as it was
    line.clear();
    for (; c >= 0; c = handle.get()) {
        if (c == '\r') {
            handle.get();
            return static_cast<int>(line.size());
        }
        if (static_cast<int>(line.size()) < max - 1) line += static_cast<char>(c);
    }
    return -1;
}

int ffgets_unix(std::string& line, int max, dosfs::File& handle) {
    int c = handle.get();
    if (c < 0) return -1;
    line.clear();
    for (; c >= 0; c = handle.get()) {
        if (c == '\r') handle.get();
        if (c == '\r' || c == '\n') return static_cast<int>(line.size());
        if (static_cast<int>(line.size()) < max - 1) line += static_cast<char>(c);
    }
    return -1;
}

bool ffputs(std::string_view line, dosfs::File& handle) {
    if (!line.empty()) line.remove_suffix(1);
    std::string out(line);
    out += '\n';
    return handle.write(out);
}

bool fnputs(std::string_view line, dosfs::File& handle) {
    if (!line.empty()) line.remove_suffix(1);
    std::string out(line);
    out += "\r\n";
    return handle.write(out);
}

long file_len(dosfs::File& handle) { return static_cast<long>(handle.size()); }

}  // namespace mvk
