// read_logs.cpp - streams both logs through their line readers into tallies.
#include "hubstat/read_logs.h"

#include <functional>
#include <optional>
#include <string_view>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/linefile.h"
#include "common/screen.h"

#include "hubstat/log_lines.h"

namespace hubstat {
namespace {

// Feeds every line of the log at `path` to `each`; false with `error` set
// when the log cannot be opened or read to its end.
bool each_line(const std::string& path, const char* what, const std::function<void(std::string_view)>& each,
               std::string& error) {
    dosfs::File file(path, dosfs::Mode::ReadText);
    if (!file) {
        error = mvk::strf("cannot open %s %s: %s", what, path.c_str(), dosfs::error_text(file.error()).c_str());
        return false;
    }
    mvk::LineReader lines(file, 0);
    std::string line;
    while (lines.read_whole(line)) each(line);
    if (lines.more()) {
        error = mvk::strf("cannot read %s %s to its end (%lld of %lld bytes read)", what, path.c_str(), lines.tell(),
                          lines.size());
        return false;
    }
    return true;
}

// The site of a routed mail whose length line is gone.
const char* const UNKNOWN_SITE = "(routed, site not logged)";

// The accounting log's records; routed mail spans two lines, the sender on
// the first and the site with the charged length on the second.  Morvik's
// summary drops the second line: a head without it counts with the length
// it carries itself, for a site that the log no longer names.
struct AccountingTally {
    Tally sites, senders;
    std::optional<AccountingLine> routed_head;  // waiting for its length line
    long long not_understood = 0;

    void take(std::string_view text) {
        const AccountingLine line = read_accounting_line(text);
        if (routed_head) {
            if (line.kind == AccountingLine::RoutedLength) {
                sites.add(line.name, line.bytes);
                senders.add(routed_head->name, line.bytes);
                routed_head.reset();
                return;
            }
            count_routed_head_alone();
        }
        switch (line.kind) {
            case AccountingLine::Internal:
                sites.add(line.site, line.bytes);
                senders.add(line.name, line.bytes);
                break;
            case AccountingLine::RoutedHead:
                routed_head = line;
                break;
            case AccountingLine::Summary:
                break;
            case AccountingLine::RoutedLength:  // without its head
            case AccountingLine::Unknown:
                ++not_understood;
                break;
        }
    }

    void count_routed_head_alone() {
        sites.add(UNKNOWN_SITE, routed_head->bytes);
        senders.add(routed_head->name, routed_head->bytes);
        routed_head.reset();
    }

    void finish() {
        if (routed_head) count_routed_head_alone();
    }
};

void fill(LogReport& out, const char* title, const std::string& path, const Tally& sites, const Tally& names,
          const char* names_title, const char* names_heading, long long not_understood) {
    out.title = title;
    out.path = path;
    out.mails = sites.mails();
    out.bytes = sites.bytes();
    out.tables = {{"Mail per site", "Site", sites.sorted()}, {names_title, names_heading, names.sorted()}};
    out.not_understood = not_understood;
}

}  // namespace

bool read_accounting_log(const std::string& path, LogReport& out, std::string& error) {
    AccountingTally tally;
    if (!each_line(path, "accounting log", [&](std::string_view line) { tally.take(line); }, error)) return false;
    tally.finish();
    fill(out, "Accounting log", path, tally.sites, tally.senders, "Mail per sender", "Sender", tally.not_understood);
    return true;
}

bool read_mail_log(const std::string& path, LogReport& out, std::string& error) {
    Tally sites, recipients;
    long long not_understood = 0;
    auto take = [&](std::string_view text) {
        const MailLine line = read_mail_line(text);
        if (line.kind == MailLine::Mail) {
            sites.add(line.site, line.bytes);
            recipients.add(line.recipient, line.bytes);
        } else if (line.kind == MailLine::Unknown) {
            ++not_understood;
        }
    };
    if (!each_line(path, "mail log", take, error)) return false;
    fill(out, "Mail log", path, sites, recipients, "Mail per recipient", "Recipient", not_understood);
    return true;
}

}  // namespace hubstat
