// workfile.cpp - leftover work files and whole-file replacement.
#include "common/workfile.h"

#include "common/logs.h"
#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"
#include "common/screen.h"

namespace mvk {
namespace {

std::string with_extension(const std::string& name, int n) {
    size_t sep = name.find_last_of("\\/:");
    size_t dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || (sep != std::string::npos && dot < sep)) ? name : name.substr(0, dot);
    return strf("%s.%03d", stem.c_str(), n);
}

std::string directory_of(const std::string& path) {
    size_t sep = path.find_last_of("\\/");
    if (sep != std::string::npos) return path.substr(0, sep + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

}  // namespace

bool keep_leftover(const std::string& work) {
    if (!dosfs::is_file(work)) return true;
    for (int n = 1; n <= 999; ++n) {
        const std::string kept = with_extension(work, n);
        if (dosfs::exists(kept)) continue;
        if (!dosfs::rename_file(work, kept)) return false;
        write_errlog(strf("Leftover work file >%s< kept as >%s< !", work.c_str(), kept.c_str()));
        return true;
    }
    return false;
}

bool replace_with(const std::string& path, const std::string& text, bool text_mode) {
    const std::string temp = directory_of(path) + "mvknew.$$$";
    dosfs::File f(temp, text_mode ? dosfs::Mode::WriteText : dosfs::Mode::WriteRaw);
    bool ok = f && f.write(text) && f.sync();
    ok = f.close() && ok;
    if (ok) ok = dosfs::replace_file(temp, path);
    if (ok) dosfs::sync_dir_of(path);
    if (!ok) {
        int err = dosfs::last_error();
        dosfs::remove_file(temp);
        dosfs::set_error(err);
    }
    return ok;
}

}  // namespace mvk
