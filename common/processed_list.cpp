// processed_list.cpp - test and append of the processed-job list.
#include "common/processed_list.h"

#include "common/linefile.h"
#include "common/logs.h"
#include "common/platform/dosfile.h"
#include "common/screen.h"

namespace mvk {

const ListNames MORVIK_LIST = {"xqt.ok", "Could not open XQT.OK for writing !\n",
                               "XQT.OK could not be opened for writing !"};
const ListNames TELVARN_LIST = {"x.ok", "Could not open X.OK for writing !\n",
                                "ERROR: Cannot open X.OK for writing.... !"};

namespace {
// The list is read 14 characters per read; a longer line arrives in pieces.
constexpr size_t PIECE = 14;
}  // namespace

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
    dosfs::File f(names_.file, dosfs::Mode::ReadText);
    if (!f) return;
    LineReader in(f, PIECE);
    std::string piece;
    while (in.next(piece)) pieces_.insert(piece);
}

int ProcessedList::holds(const std::string& fname) {
    if (!loaded_) load();
    // The first stored piece not below `fname` is the one that could begin with it.
    auto it = pieces_.lower_bound(fname);
    return it != pieces_.end() && it->compare(0, fname.size(), fname) == 0 ? 1 : 0;
}

void ProcessedList::add(const std::string& fname) {
    if (!loaded_) load();
    dosfs::File f(names_.file, dosfs::Mode::AppendText);
    bool ok = f && f.write(fname + "\n");
    ok = f.close() && ok;
    if (!ok) {
        say_text(names_.screen_fail);
        write_errlog(names_.log_fail);
        return;
    }
    remember(fname);
}

}  // namespace mvk
