// run_journal.cpp - the run journal: jobs handled by an unfinished run.
#include "common/run_journal.h"

#include "common/linefile.h"
#include "common/platform/dosfs.h"

namespace mvk {
namespace {

std::string key_of(const std::string& site, const std::string& name, const std::string& step) {
    return step.empty() ? site + "\t" + name : site + "\t" + name + "\t" + step;
}

}  // namespace

void RunJournal::open(const std::string& path) {
    *this = RunJournal{};
    path_ = path;
    if (dosfs::is_file(path)) {
        resumed_ = true;
        dosfs::File old(path, dosfs::Mode::ReadText);
        LineReader in(old, 0);
        std::string line;
        while (in.read_whole(line))
            if (!line.empty()) handled_.insert(line);
    }
    if (dosfs::dry_run()) return;
    if (!file_.open(path, dosfs::Mode::AppendText)) path_.clear();
}

bool RunJournal::handled(const std::string& site, const std::string& name, const std::string& step) const {
    return handled_.count(key_of(site, name, step)) != 0;
}

void RunJournal::note(const std::string& site, const std::string& name, const std::string& step) {
    if (!file_) return;
    // On disk before the next step: a killed run leaves every note it made.
    if (!file_.write(key_of(site, name, step) + "\n") || !file_.flush())
        file_.drop();
    else
        noted_ = true;
}

// Every note was flushed when it was made: closing the journal can lose
// nothing, so it is dropped, not closed.
void RunJournal::finish() {
    const bool open = file_.is_open();
    file_.drop();
    if (open && !path_.empty()) dosfs::remove_file(path_);
    path_.clear();
}

void RunJournal::finish_kept() {
    // A journal that names no job tells the next run nothing.
    if (handled_.empty() && !noted_) return finish();
    file_.drop();
    path_.clear();
}

}  // namespace mvk
