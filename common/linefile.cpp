// linefile.cpp - line readers and writers.
#include "common/linefile.h"

namespace mvk {

bool LineReader::next(std::string& piece, size_t most) {
    if (file_.tell() >= size_) return false;
    piece = file_.read(most);
    if (piece.empty()) return false;
    piece.pop_back();
    return true;
}

bool LineReader::read_whole(std::string& line, bool* ended) {
    if (file_.tell() >= size_) return false;
    if (!file_.read_line(line)) return false;
    const bool lf = !line.empty() && line.back() == '\n';
    if (lf) line.pop_back();
    if (ended != nullptr) *ended = lf;
    return true;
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
