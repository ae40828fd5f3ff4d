// listing_cache.h - the directory listings kept for case-blind names, and
// the watch over them while another program runs.
//
// A listing is read when a name of its directory is not found as spelled,
// and then follows what this layer makes, renames and removes there.  Only
// the listings used last are kept, so that a walk over many large spool
// directories holds about one of them at a time.  A search of a directory
// may leave a listing of its names that are not numbered (numbered: the
// part before the first dot is all decimal digits, as in "0042.xqt"): small
// however many jobs the directory holds, it is kept for a whole walk and
// answers for every name but a numbered one, which reads the whole listing.
// Numbered names are the ones that other programs add and remove while a
// run goes on.  Internal to the platform layer: the DOS operations in
// dosfs.cpp use it.
//
// May touch: nothing itself (declarations; see listing_cache.cpp).
// Reports: nothing itself.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/name_index.h"

namespace dosfs::listing_cache {

// A listing of host directory `dir` that answers for `comp`: the kept one,
// else the whole listing read now.
const NameIndex& listing_for(const std::string& dir, const std::string& comp);

// True for a name that a listing of the names that are not numbered leaves out.
bool numbered(std::string_view name);

// Keeps `names`, the names of host directory `dir` that are not numbered,
// all of them, just read; a whole listing kept of `dir` stays instead.
void keep_unnumbered(const std::string& dir, NameIndex names);

// Keeps `names`, the whole listing of host directory `dir`, just read, in
// place of what was kept of it.
void keep_whole(const std::string& dir, NameIndex names);

// A kept listing that holds `comp` in another spelling, and no other
// spelling of any name, answers without a look at the name as written:
// true and that spelling in `spelling`.
bool other_spelling(const std::string& dir, const std::string& comp, std::string& spelling);

// The layer made or removed `name` in host directory `dir`.
void created(const std::string& dir, const std::string& name);
void removed(const std::string& dir, const std::string& name);

// Every listing forgotten.
void forget_all();

// Around another program's run: the directories whose listings are kept
// (and every directory on their way from "/") are watched while it runs;
// afterwards the listings of those it changed, or whose way there it
// changed, are forgotten.  Where watching is not possible every listing
// is forgotten.
void watch_before_program();
void forget_changed_after_program();

}  // namespace dosfs::listing_cache
