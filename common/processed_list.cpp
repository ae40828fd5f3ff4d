// processed_list.cpp - test and append of the processed-job list.
//
// May touch: the processed-job list "xqt.ok" (Morvik) or "x.ok" (Telvarn) in
// the current directory: read once, appended to and created (exclusively);
// never read or written when it has a second name (a hard link).
// Reports: the screen and the error log (a list that cannot be appended to).
#include "common/processed_list.h"

#include <algorithm>

#include "common/linefile.h"
#include "common/logs.h"
#include "common/platform/dosfile.h"
#include "common/screen.h"

namespace mvk {

// The screen and error-log texts of the two lists are fixed, exact on purpose, spelling and language included;
// the scan tests pin them.
const ListNames MORVIK_LIST = {"xqt.ok", "Could not open XQT.OK for writing !\n",
                               "XQT.OK could not be opened for writing !"};
const ListNames TELVARN_LIST = {"x.ok", "Could not open X.OK for writing !\n",
                                "ERROR: Cannot open X.OK for writing.... !"};

namespace {

std::string_view text_of(const std::array<char, PieceSet::LONGEST + 1>& k) {
    return std::string_view(k.data() + 1, static_cast<unsigned char>(k[0]));
}

// The list is read 14 characters per read; a longer line arrives in pieces.
constexpr size_t PIECE = 14;
// Names held (hold_adds()) go out when they pass this many bytes.
constexpr size_t HELD_MOST = 16 * 1024;
}  // namespace

PieceSet::Key PieceSet::key_of(std::string_view text) {
    Key k{};
    k[0] = static_cast<char>(text.size());
    std::copy(text.begin(), text.end(), k.begin() + 1);
    return k;
}

bool PieceSet::less(const Key& a, const Key& b) { return text_of(a) < text_of(b); }

bool PieceSet::begins_with(const Key& k, std::string_view head) { return text_of(k).starts_with(head); }

bool PieceSet::search(const std::vector<Key>& in, std::string_view head) {
    // The first piece not below `head` is the one that could begin with it.
    auto it = std::lower_bound(in.begin(), in.end(), head,
                               [](const Key& k, std::string_view h) { return text_of(k) < h; });
    return it != in.end() && begins_with(*it, head);
}

bool PieceSet::insert(std::string_view piece) {
    if (piece.size() > LONGEST) return false;
    const Key k = key_of(piece);
    recent_.insert(std::upper_bound(recent_.begin(), recent_.end(), k, less), k);
    // The small part stays near the square root of the large one in size.
    if (recent_.size() > 64 && recent_.size() * recent_.size() > main_.size()) {
        const size_t middle = main_.size();
        main_.insert(main_.end(), recent_.begin(), recent_.end());
        std::inplace_merge(main_.begin(), main_.begin() + static_cast<long>(middle), main_.end(), less);
        recent_.clear();
    }
    return true;
}

bool PieceSet::any_begins_with(std::string_view head) const {
    if (head.size() > LONGEST) return false;
    return search(main_, head) || search(recent_, head);
}

void ProcessedList::remember(const std::string& line) {
    // Store the pieces as a read of the file would give them.
    std::string text = line + "\n";
    for (size_t at = 0; at < text.size(); at += PIECE) {
        std::string piece = text.substr(at, PIECE);
        piece.pop_back();
        pieces_.insert(piece);
    }
}

void ProcessedList::load() {
    loaded_ = true;
    // One with a second name is not this program's: it is not read (and
    // not written, as the layer refuses every such file).
    dosfs::File f;
    if (!f.open_unshared(names_.file, dosfs::Mode::ReadText)) return;
    LineReader in(f, PIECE);
    std::string piece;
    while (in.next(piece)) pieces_.insert(piece);
}

int ProcessedList::holds(const std::string& fname) {
    if (!loaded_) load();
    return pieces_.any_begins_with(fname) ? 1 : 0;
}

void ProcessedList::report_unwritten() {
    say_text(names_.screen_fail);
    write_errlog(names_.log_fail);
}

void ProcessedList::add(const std::string& fname) {
    if (!loaded_) load();
    if (!out_) out_.open(names_.file, dosfs::Mode::AppendText);
    if (out_ && holding_) {
        held_ += fname;
        held_ += '\n';
        ++held_count_;
        remember(fname);
        if (held_.size() >= HELD_MOST) write_held();
        return;
    }
    const bool ok = out_ && out_.write(fname + "\n") && out_.flush();
    if (!ok) {
        out_.drop();  // opened anew for the next add, as each add did before
        report_unwritten();
        return;
    }
    remember(fname);
}

bool ProcessedList::write_held() {
    if (held_count_ == 0) return true;
    const long long size = out_.tell();
    const bool ok = out_ && out_.write(held_) && out_.flush();
    const size_t names = held_count_;
    held_.clear();
    held_count_ = 0;
    if (ok) return true;
    // No piece of a name stays to join the next one written.
    out_.truncate(size);
    out_.drop();  // opened anew for the next add
    for (size_t i = 0; i < names; ++i) report_unwritten();
    return false;
}

}  // namespace mvk
