// run.h - Morvik's run: entry, phases and site walk.
//
// May touch: nothing itself (declarations; see entry.cpp, walk.cpp,
// counter.cpp, check.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace morvik {

// The whole program: returns the exit status.
int morvik_main(int argc, char** argv);

// The site walk over the site list file (counter file, general user file,
// site list file, worktype line).  Ends the program where it fails.
void work(const std::string& counter_file, const std::string& userfile, const std::string& site_list_file,
          const std::string& worktype_line);

// Counter file: the job index it holds (ends the program when unreadable),
// and the new index written back (false when it could not be written).
long read_counter(const std::string& counter_file);
bool write_counter(const std::string& counter_file, long job_index);

// --check: every problem of the host's configuration that a run would
// meet, on the screen; 0 without problems, 1 with.  Changes nothing.
int check_host(const std::string& config_file);

// The site name that the batching phase clears for a site list line.
std::string batch_site_name(const std::string& line);

}  // namespace morvik
