// page_file.cpp - temporary file, sync, then one-step replacement.
//
// May touch: the target page and its temporary file "TARGET.$$$": created,
// written, flushed, put in the target's place or removed; the directory
// flushed.
// Reports: nothing (failures go back through errno).
#include "hubstat/page_file.h"

#include <cerrno>
#include <utility>

#include "common/platform/dosfs.h"

namespace hubstat {

PageFile::PageFile(std::string target) : target_(std::move(target)), temp_(target_ + ".$$$") {
    opened_ = file_.create(temp_, dosfs::Mode::WriteRaw);
    if (!opened_) fail(file_.error() ? file_.error() : dosfs::last_error());
}

PageFile::~PageFile() {
    if (!done_) discard();
}

void PageFile::fail(int err) {
    if (err_ == 0) err_ = err ? err : EIO;
}

void PageFile::write(std::string_view text) {
    if (err_ != 0) return;
    if (!file_.write(text)) fail(file_.error());
}

bool PageFile::commit() {
    if (err_ == 0 && !file_.sync()) fail(file_.error());
    if (file_.is_open() && !file_.close()) fail(file_.error());
    if (err_ == 0 && !dosfs::replace_file(temp_, target_)) fail(dosfs::last_error());
    if (err_ != 0) {
        discard();
        return false;
    }
    dosfs::sync_dir_of(target_);
    done_ = true;
    return true;
}

void PageFile::discard() {
    if (file_.is_open()) file_.close();
    if (opened_ && dosfs::is_file(temp_)) dosfs::remove_file(temp_);
    done_ = true;
}

}  // namespace hubstat
