// page_file.h - an output file written whole or not at all.
//
// The page is written to a temporary file beside its target (the target's
// name with ".$$$" appended), flushed to disk and then put in the target's
// place in one step, so a crash or a full disk leaves the old page (or
// none), never half of a new one.  A PageFile that is not committed removes
// its temporary file.
//
// May touch: nothing itself (declarations; see page_file.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/dosfile.h"

namespace hubstat {

class PageFile {
public:
    explicit PageFile(std::string target);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Writes on; after the first failure nothing more is written.
    void write(std::string_view text);
    // Syncs, closes and replaces the target; false (with error()) when any
    // step failed, and then the target is as it was.
    bool commit();
    // errno of the first failure.
    int error() const { return err_; }

private:
    void fail(int err);
    void discard();

    std::string target_;
    std::string temp_;
    dosfs::File file_;
    int err_ = 0;
    bool opened_ = false;  // the temporary file is ours to remove
    bool done_ = false;
};

}  // namespace hubstat
