// rewrite.h - domain rewriting of lines and of a job's files.
#pragma once

#include <string>

namespace morvik {

// convert_line: appends to `line2` the text of `line` with every occurrence
// of the first domain g().de replaced by the second domain g().sub; 1 when
// there was one, else 0 (`line2` untouched).
int convert_line(const std::string& line, std::string& line2);

}  // namespace morvik
