// site_inputs.h - copies of small input files, read once per site.
//
// The user files, "mailwall.usr" and "mailwall.adr" are read for every job
// of a site; neither program writes them, so within one site's work their
// content cannot change unless another program ran (rmail.exe, the news
// batcher).  A SiteInputs keeps what a reader made of each such file (its
// parsed content, or that it could not be opened) until the next site
// begins (SiteWork), another program has been started or this
// program changed the file itself; the caller still reports an unopened
// file every time it asks, so messages stay per job.
//
// May touch: nothing itself (keeps what its callers read; see
// site_inputs.cpp).
// Reports: nothing.
#pragma once

#include <map>
#include <string>

#include "common/platform/dosfs.h"
#include "common/platform/dosproc.h"

namespace mvk {

// The count of site beginnings, for SiteInputs to tell a new site; 0
// while no site's work is under way (then nothing is kept).
unsigned long& site_inputs_generation();

// The work on one site, while it lasts: copies are kept during it and
// read anew for the next site; outside it every question reads the file.
class SiteWork {
public:
    SiteWork() {
        static unsigned long sites = 0;
        site_inputs_generation() = ++sites;
    }
    ~SiteWork() { site_inputs_generation() = 0; }
    SiteWork(const SiteWork&) = delete;
    SiteWork& operator=(const SiteWork&) = delete;
};

template <typename Content>
class SiteInputs {
public:
    // The copy of `path`, made by `read(path, content)` (false: the file
    // could not be opened) when there is none that is still valid.
    template <typename Read>
    const Content* get(const std::string& path, Read read) {
        const unsigned long site = site_inputs_generation();
        if (site == 0) {
            copies_.clear();
            once_ = Content{};
            return read(path, once_) ? &once_ : nullptr;
        }
        const unsigned long programs = dosfs::programs_started();
        if (site != site_ || programs != programs_) {
            copies_.clear();
            site_ = site;
            programs_ = programs;
        }
        // A relative path names another file in another directory.
        const std::string key = dosfs::host_cwd() + '\n' + path;
        auto it = copies_.find(key);
        if (it != copies_.end() && dosfs::changes_of(it->second.host) != it->second.changes) {
            copies_.erase(it);
            it = copies_.end();
        }
        if (it == copies_.end()) {
            Copy c;
            c.host = dosfs::host_path(path);
            c.changes = dosfs::watch_changes(c.host);
            c.opened = read(path, c.content);
            it = copies_.emplace(key, std::move(c)).first;
        }
        return it->second.opened ? &it->second.content : nullptr;
    }

private:
    struct Copy {
        std::string host;           // the file read, as the layer names it
        unsigned long changes = 0;  // the layer's changes to it when it was read
        bool opened = false;
        Content content;
    };
    std::map<std::string, Copy> copies_;
    Content once_;  // outside a site's work: the file read for this question only
    unsigned long site_ = ~0ul, programs_ = ~0ul;
};

}  // namespace mvk
