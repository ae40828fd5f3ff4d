// workfile.h - work files of the rename-and-rewrite steps.
//
// A work file ("morvik.dat", "morvik.tmp", "tmpmadm.mvk") holds the old
// content of a file while its new content is written.  One met before a
// rewrite is left from a killed run and may be the only copy of a job, a
// batch file or a log: it is kept under the first free numbered name.
#pragma once

#include <string>

namespace mvk {

// When `work` exists, renames it to the first free name with the extension
// ".001", ".002", ... and logs "Leftover work file >OLD< kept as >NEW< !".
// False when it exists and could not be moved away.
bool keep_leftover(const std::string& work);

// Writes `text` to `path` through a temporary file in the same directory
// that replaces it in one step, flushed to disk first.
bool replace_with(const std::string& path, const std::string& text, bool text_mode);

}  // namespace mvk
