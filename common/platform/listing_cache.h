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

// A kept listing that answers for `comp` tells its spelling without a look
// at the name: true and the spelling in `spelling`, which is `comp` as
// written when the listing holds it so (an exact match wins) or holds no
// spelling of it (a name made since keeps the spelling it is made with),
// else the one it holds while no name of the directory has two.  Whether
// the name is there is not told: it may have come or gone since the
// listing was read.
bool kept_spelling(const std::string& dir, const std::string& comp, std::string& spelling);

// The layer made or removed `name` in host directory `dir`.
void created(const std::string& dir, const std::string& name);
void removed(const std::string& dir, const std::string& name);

// Every listing forgotten.
void forget_all();

// Around another program's run: the directories whose listings are kept
// (and every directory on their way from "/") are watched while it runs,
// the listings of names that are not numbered cut first to the few used
// last;
// afterwards the listings of those it changed, or whose way there it
// changed, are forgotten.  Where watching is not possible every listing
// is forgotten.
void watch_before_program();
void forget_changed_after_program();

}  // namespace dosfs::listing_cache
