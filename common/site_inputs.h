// site_inputs.h - one reading of each small input file, kept for the run.
//
// The user files, "mailwall.usr" and "mailwall.adr" are read for every job;
// neither program writes them.  Every job of a run is judged by one reading
// of each: an administrator who saves one in place during a run (an
// editor that empties the file and writes it anew) must not let a job pass
// because it met the file empty or half written.  A SiteInputs keeps what
// a reader made of each such file (its parsed content, or that it could not
// be opened or read) while a run's work lasts (RunWork), and drops it when
// this program changed the file itself; a copy marked as the site's own (a
// site user file) goes when the site's work ends (SiteWork).  Without a
// RunWork, copies last for one site's work.  The caller still reports an
// unopened file every time it asks, so messages stay per job.
//
// A reading is taken whole or not at all (take_input): the file's stamp
// before and after the reading must agree, else it is read again.  A small
// file is parsed in memory; one larger than KEPT_IN_MEMORY bytes is copied
// to a private scratch file instead, which the lookups read through, so a
// file of any size costs no more memory than a small one.
//
// May touch: private scratch files without a name in the temporary
// directory (the copies of large inputs); nothing else itself (keeps what
// its callers read; see site_inputs.cpp).
// Reports: nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

namespace mvk {

// How a reading of an input ended.  Absent: not there (or refused by the
// layer: a link, not a regular file); Failed: there, and could not be read.
enum class InputState { Read, Absent, Failed };

// The largest input that is parsed into memory; a larger one is kept as a
// private copy on disk.
constexpr long long KEPT_IN_MEMORY = 64 * 1024;

// The count of site beginnings and of run beginnings, for SiteInputs to
// tell a new site or run; 0 while no site's (run's) work is under way.
unsigned long& site_inputs_generation();
unsigned long& run_inputs_generation();

// The work on one site, while it lasts: the site's own copies are kept
// during it.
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

// The work of one run, while it lasts: copies other than a site's own are
// kept during it.
class RunWork {
public:
    RunWork() {
        static unsigned long runs = 0;
        run_inputs_generation() = ++runs;
    }
    ~RunWork() { run_inputs_generation() = 0; }
    RunWork(const RunWork&) = delete;
    RunWork& operator=(const RunWork&) = delete;
};

// What a large input leaves for its lookups: the private copy, read from
// its start in the input's mode at every lookup.
using InputCopy = std::shared_ptr<dosfs::File>;

// Reads `path` once for `content`: a file of at most KEPT_IN_MEMORY bytes
// is handed to `parse(file, content)` opened in `mode`; a larger one is
// copied whole into `copy`.  The reading is repeated when the file changed
// while it was read; one that changes at every try, or a copy that cannot
// be made, is a failure.
InputState take_input(const std::string& path, dosfs::Mode mode, InputCopy& copy,
                      const std::function<void(dosfs::File&)>& parse);

template <typename Content>
class SiteInputs {
public:
    // The copy of `path`, made by `read(path, content)` (its InputState)
    // when there is none that is still valid; `state` receives how the
    // reading ended, and the content is null unless it was Read.
    // `site_own`: the file belongs to the site in hand (a site user file).
    template <typename Read>
    const Content* get(const std::string& path, Read read, InputState& state, bool site_own = false) {
        const unsigned long site = site_inputs_generation(), run = run_inputs_generation();
        const bool for_run = run != 0 && !site_own;
        if ((for_run ? run : site) == 0) {
            copies_.clear();
            once_ = Content{};
            state = read(path, once_);
            return state == InputState::Read ? &once_ : nullptr;
        }
        if (run != run_) {
            copies_.clear();
            run_ = run;
        }
        if (site != site_) {
            // The copies of the site that ended go with it.
            for (auto it = copies_.begin(); it != copies_.end();)
                it = it->second.run == 0 ? copies_.erase(it) : std::next(it);
            site_ = site;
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
            c.run = for_run ? run : 0;
            c.state = read(path, c.content);
            it = copies_.emplace(key, std::move(c)).first;
        }
        state = it->second.state;
        return state == InputState::Read ? &it->second.content : nullptr;
    }

private:
    struct Copy {
        std::string host;           // the file read, as the layer names it
        unsigned long changes = 0;  // the layer's changes to it when it was read
        unsigned long run = 0;      // the run it is kept for; 0: the site's
        InputState state = InputState::Absent;
        Content content;
    };
    std::map<std::string, Copy> copies_;
    Content once_;  // outside a site's work: the file read for this question only
    unsigned long site_ = ~0ul, run_ = ~0ul;
};

}  // namespace mvk
