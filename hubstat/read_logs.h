// read_logs.h - reading the accounting log and the mail log into reports.
//
// Each log is opened read only and read line by line, each line whole
// (nothing is held but the line at hand and the tallies).  Lines that are
// neither a record nor part of a summary block are counted as not
// understood; summary blocks are skipped, since they repeat the records.
#pragma once

#include <string>

#include "hubstat/tally.h"

namespace hubstat {

// Morvik's accounting log at DOS path `path`: mail per site and per sender
// (internal users by name, routed mail by sender address).  False when the
// log cannot be read, with `error` naming the file and the cause.
bool read_accounting_log(const std::string& path, LogReport& out, std::string& error);

// Telvarn's mail log at DOS path `path`: mail per site and per recipient.
bool read_mail_log(const std::string& path, LogReport& out, std::string& error);

}  // namespace hubstat
