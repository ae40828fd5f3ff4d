// spool_scan.h - the incoming mail jobs of one site's spool directory.
//
// May touch: nothing itself (declarations; see spool_scan.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

#include "common/platform/dosfile.h"

namespace telvarn {

// Lists the execute files "*.x" of the current directory in "x.ok", then
// analyses each listed job and appends one mail line per mail job whose
// data file is found to the mail log (a few lines at a time, all of the
// site's before it returns); removes "x.ok" at the end.
void work_in_spooldir(const std::string& site);

// Writes the mail lines that the scan holds to the mail log, and gives out
// the screen and error-log output held with them.
void write_pending_mail_lines();

// Reads an execute file: true for a mail job (an "F " line and a
// "C rmail" line), with its recipient and its data-file name ("1234.D";
// empty when the last "F " line holds no digit).
bool mailtype(const std::string& job, std::string& recipient, std::string& named_data_file);

// The recipient of one "C rmail" line: the bare user for an address of
// this host (a domain or a one-hop bang path found in `host_names`), else the
// whole recipient text.
std::string recipient_of(const std::string& line, const std::string& host_names);

// The sender named in the data file's header ("UNKNOWN-ERR" when none),
// the address taken from angle brackets or parentheses.  Leaves the file at
// its start.
void get_sender(dosfs::File& data, std::string& sender);

// The body length: the size behind the header's empty line, or the whole
// size without one.  Leaves the file at its start.
long long get_body_len(dosfs::File& data);

}  // namespace telvarn
