// crash_hosts.h - small complete hub hosts for the crash and disk-full
// harness, and the checks of what a run left behind.
//
// MorvikHost: two sites (a plain one and an own-domain one with a new news
// path), mail jobs of site users, routed mail, a job the mail wall refuses,
// an old job below the counter, news batches with articles to copy, the
// accounting log with an old summary block.  Its rmail.exe and batch.exe
// record what they are handed (the batcher also empties the batch files,
// as a real one does), so that every job, article and bounce can be counted.
//
// TelvarnHost: two sites with mail jobs and a news job, and a mail log with
// an old summary block.
//
// The checks compare a host after a faulted run and a rerun with the host
// after one clean run.  The one thing they allow beyond that is the
// documented case: a notice that rmail.exe took just before the run
// stopped, before the run could note it in its journal, is sent again by
// the rerun.  Charges and mail lines are there exactly once.
//
// Long-input runs share their memory bound and the test for a sanitizer
// build (whose shadow memory no such bound fits).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/hosttree.h"

namespace reliability {

using testing_support::HostTree;
using testing_support::RunResult;

// One host file whose content a check looks at, by its path below the tree.
using Files = std::map<std::string, std::string>;

class MorvikHost : public HostTree {
public:
    // `spanning`: three more jobs, so that a group of rewrites spans both
    // sites with wall users' jobs inside it: site1's 0046 (rewritten after
    // the refused job, waiting into site2), site2's 0047 of a wall user the
    // wall lets pass and who is no site user (not rewritten: the group
    // waits on) and 0048 of one who is both (the group is put in place
    // before the wall reads the job).
    explicit MorvikHost(bool spanning = false);
    bool spanning = false;
    // A run of the seam binary; `fault` is MVK_FAULT ("" for none), `extra`
    // further environment (MVK_FAULT_PATH, MVK_FAULT_TRACE, ...).
    RunResult run_morvik(const std::string& fault, const std::string& count_file = "",
                         const std::map<std::string, std::string>& extra = {}) const;
    // Groups of rewrites of at most this many files in every run (0: the
    // program's own bound), so that the small tree meets their bounds; such
    // groups are flushed with one flush of their file system.
    int group_files = 0;

    // The new jobs of the host: key (site, execute file name as the
    // directory search gives it) and what identifies their traces.
    struct Job {
        std::string site, name;  // "site1", "0042.XQT"
        std::string record;      // the start of its accounting record, undated
        std::string again;       // the same when charged after its rewrite
        bool refused;            // the wall refuses it
    };
    static const std::vector<Job>& jobs();
};

class TelvarnHost : public HostTree {
public:
    TelvarnHost();
    RunResult run_telvarn(const std::string& fault, const std::string& count_file = "",
                          const std::map<std::string, std::string>& extra = {}) const;

    struct Job {
        std::string site, name;  // "site1", "0001.X"
        std::string line;        // the start of its mail line, undated
        std::string to;          // its recipient
    };
    static const std::vector<Job>& jobs();
};

// The number of operations the fault seam counts in a clean run (with
// groups of rewrites of at most `group_files` files).
int morvik_operations(int group_files = 0);
int telvarn_operations();

// What a faulted run left: the steps of jobs that it had done but not yet
// noted in its run journal ("SITE<TAB>NAME<TAB>bounced" for Morvik: a
// notice taken by rmail.exe; none for Telvarn, whose mail lines are
// recognised in the log): the documented case, the only steps a rerun may
// repeat.
std::set<std::string> morvik_jobs_in_hand(const MorvikHost& t);
std::set<std::string> telvarn_jobs_in_hand(const TelvarnHost& t);

// Problems of a host after the faulted run and the rerun, compared with the
// host after a clean run; empty when there are none.  `in_hand` are the
// steps that may have been done twice.  After a full disk (`full`) an
// article whose copy could not be made may have gone out as it is, as the
// batch line of a failed copy stays unchanged.
std::vector<std::string> morvik_problems(const MorvikHost& t, const std::set<std::string>& in_hand,
                                         bool full = false);
// `any_order`: the mail of a site that a failed run could not list comes
// after the others, so the log's lines are compared without their order.
std::vector<std::string> telvarn_problems(const TelvarnHost& t, const std::set<std::string>& in_hand,
                                          bool any_order = false);

// Leftover work files kept under a numbered name ("morvik.001",
// "tmpmadm.001", ...) anywhere in the tree, by their paths below it.
std::vector<std::string> kept_leftovers(const HostTree& t);

// A disk-full run: when the seam refused a write, the screen must name a
// file and the cause; `nonzero` asks for a status other than 0 as well.
// `cause` is the system's text of the refusal.
std::vector<std::string> full_disk_report_problems(const RunResult& r, bool nonzero,
                                                   const std::string& cause = "No space left on device");

// The operations of a clean run as the seam traces them ("N OP HOSTPATH").
struct TracedOp {
    int n;
    std::string op, host;
};
// `extra`: further environment of the run (MVK_FAULT_SYNCFS, ...).
std::vector<TracedOp> morvik_trace(const std::map<std::string, std::string>& extra = {}, bool spanning = false);
std::vector<TracedOp> telvarn_trace();

// The most resident memory a run over a very long input may take: no more
// than over a short one, give or take the program's own.
constexpr long PEAK_MOST_KIB = 16 * 1024;

// This build runs under AddressSanitizer (its shadow memory is part of every
// run's peak, so memory bounds are not measured there).
inline bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace reliability
