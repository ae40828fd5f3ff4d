// options.cpp - parsing hubstat's command line, one table of options.
//
// May touch: nothing (command-line words only).
// Reports: nothing (the usage error goes back to hubstat.cpp as text).
#include "hubstat/options.h"

#include "common/options.h"
#include "common/screen.h"

namespace hubstat {

// The usage text is fixed, exact on purpose, spelling and language included; tests/hubstat/program_test.cpp
// and history_test.cpp pin it.
const char* const USAGE =
    "Usage: hubstat [--accounting FILE] [--maillog FILE] [--html OUT] [--help] [--version]\n"
    "       hubstat [--accounting FILE] [--maillog FILE] [--adminlog FILE] --record DB\n"
    "       hubstat [LOGS | --db DB] [--from DATE] [--to DATE] [--by day|week|month]\n"
    "               [--top N] [--format text|csv|json] [--html OUT]\n"
    "Reports mail counts and bytes per site, user and period from Morvik's accounting\n"
    "log, Telvarn's mail log and Morvik's admin log, or from a history store that\n"
    "--record keeps them in.  FILE, DB and OUT are DOS paths (drives from DOS_DRIVES);\n"
    "DB and OUT may also be host paths, which begin with \"/\".\n"
    "  --accounting FILE  Morvik's accounting log, e.g. c:\\waffle\\admin\\mailadm\n"
    "  --maillog FILE     Telvarn's mail log, e.g. c:\\waffle\\admin\\mailcnt\n"
    "  --adminlog FILE    Morvik's admin log (wall refusals), e.g. c:\\waffle\\admin\\morvik.log\n"
    "  --record DB        add the logs' records not stored yet to the history store DB\n"
    "  --db DB            report from the history store DB instead of the logs\n"
    "  --from DATE        only records from DATE (YYYY-MM-DD) on\n"
    "  --to DATE          only records up to DATE (YYYY-MM-DD)\n"
    "  --by PERIOD        traffic per day (default), week or month and site\n"
    "  --top N            N rows in the top senders and recipients tables (default 10)\n"
    "  --format FORMAT    text (default), csv (traffic per period and site) or json\n"
    "  --html OUT         also write the report as one HTML page to OUT\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

namespace {

// Compares against ASCII '0' to '9' directly, so the locale that LC_CTYPE sets has no say in what
// counts as a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the form and then the ranges of month and day. The length test comes first because the
// fixed indexes and substr() calls below rely on ten characters.
bool is_date(const std::string& v) {
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!is_digit(v[i])) return false;
    // Both pieces are known to be two digits here, so stoi() can neither throw nor overflow.
    // "1994-13-01" fails on its month, 13.
    const int month = std::stoi(v.substr(5, 2)), day = std::stoi(v.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Each check fills the option's parsed field and returns false for a value
// it does not take.
bool any_file(const std::string&, Options&) { return true; }
// Nothing is parsed into Options here: the date stays text, which parse_options stores in `from`
// or `to`.
bool a_date(const std::string& v, Options&) { return is_date(v); }
// Matches the exact lower-case word and leaves `by` alone on any other. The raw word also goes to
// by_text, so even "--by day", which equals the default, is remembered as given.
bool a_period(const std::string& v, Options& o) {
    if (v == "day") o.by = Period::Day;
    else if (v == "week") o.by = Period::Week;
    else if (v == "month") o.by = Period::Month;
    else return false;
    return true;
}
bool a_count(const std::string& v, Options& o) {
    // Six digits without a leading zero give exactly 1 to 999999: "0", "007" and "1000000" all
    // fail. The limit also keeps stoul() below from running out of range.
    if (v.empty() || v.size() > 6 || v[0] == '0') return false;
    for (char c : v)
        if (!is_digit(c)) return false;
    o.top = std::stoul(v);
    return true;
}
bool a_format(const std::string& v, Options& o) {
    if (v == "text") o.format = Format::Text;
    else if (v == "csv") o.format = Format::Csv;
    else if (v == "json") o.format = Format::Json;
    else return false;
    return true;
}

// The member pointer lets one loop in parse_options store every option's text, while `check` fills
// the typed field, if the option has one.
struct ValueOption {
    const char* name;  // without the leading "--"
    std::string Options::*field;
    bool (*check)(const std::string&, Options&);
    const char* needs;  // "--from needs ..."
};

// One line an option.
const ValueOption VALUE_OPTIONS[] = {
    {"accounting", &Options::accounting, any_file, "a file name"},
    {"maillog", &Options::maillog, any_file, "a file name"},
    {"adminlog", &Options::adminlog, any_file, "a file name"},
    {"record", &Options::record, any_file, "a file name"},
    {"db", &Options::db, any_file, "a file name"},
    {"from", &Options::from, a_date, "a date YYYY-MM-DD"},
    {"to", &Options::to, a_date, "a date YYYY-MM-DD"},
    {"by", &Options::by_text, a_period, "day, week or month"},
    {"top", &Options::top_text, a_count, "a number from 1 to 999999"},
    {"format", &Options::format_text, a_format, "text, csv or json"},
    {"html", &Options::html, any_file, "a file name"},
};

// A switch has no text field to mark it as given, so repeating one just sets the same flag again.
struct Switch {
    const char* name;
    bool Options::*field;
};

const Switch SWITCHES[] = {
    {"help", &Options::help},
    {"version", &Options::version},
};

// The border between the two tables in the shared numbering: with 11 value options, indexes 0 to
// 10 take a value, 11 is "help" and 12 is "version".
constexpr size_t VALUE_COUNT = sizeof VALUE_OPTIONS / sizeof VALUE_OPTIONS[0];

// The table for the shared reader: the value options first, then the switches.
std::vector<mvk::LongOption> option_table() {
    // parse_options uses a word's option number as an index into this order, so the two loops must
    // not be swapped or interleaved.
    std::vector<mvk::LongOption> table;
    for (const ValueOption& o : VALUE_OPTIONS) table.push_back({o.name, true});
    for (const Switch& s : SWITCHES) table.push_back({s.name, false});
    return table;
}

// Takes the word with its dashes. A switch or an unlisted name gives nullptr, which parse_options
// reports as an unknown option.
const ValueOption* value_option_named(const std::string& dashed) {
    for (const ValueOption& o : VALUE_OPTIONS)
        if (dashed == std::string("--") + o.name) return &o;
    return nullptr;
}

}  // namespace

// Works in two steps: the shared reader splits the words, then each is checked and stored in
// order. Stopping at the first bad word leaves the earlier ones already stored in `out`, so its
// contents count only after true.
bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error) {
    std::vector<mvk::CommandWord> words;
    mvk::CommandLineError bad;
    if (!mvk::read_command_line(args, option_table(), words, bad)) {
        const ValueOption* missing = value_option_named(bad.word);
        // Only a value option has a `needs` text, hence the null test. "--top" without a value
        // gives "--top needs a number from 1 to 999999".
        error = bad.kind == mvk::CommandLineError::Kind::MissingValue && missing != nullptr
                    ? mvk::strf("%s needs %s", bad.word.c_str(), missing->needs)
                    : mvk::strf("unknown option %s", bad.word.c_str());
        return false;
    }
    for (const mvk::CommandWord& w : words) {
        // Must come before the cast below, since this marker is no index into the tables.
        if (w.option == mvk::CommandWord::NOT_AN_OPTION) {
            error = mvk::strf("unexpected argument %s", w.value.c_str());
            return false;
        }
        const auto index = static_cast<size_t>(w.option);
        if (index >= VALUE_COUNT) {
            out.*(SWITCHES[index - VALUE_COUNT].field) = true;
            continue;
        }
        const ValueOption& option = VALUE_OPTIONS[index];
        // An empty value is refused here for every option, as any_file accepts anything: "--db="
        // gives "--db needs a file name". The test for repeats below depends on it too, because an
        // empty field means "not given yet".
        if (w.value.empty() || !option.check(w.value, out)) {
            error = mvk::strf("--%s needs %s", option.name, option.needs);
            return false;
        }
        std::string& field = out.*(option.field);
        // Relies on the text fields of `out` being empty at the start. The check has already run
        // by now, so "--top 5 --top 7" fails with `top` at 7 and top_text still "5", and "--top 5
        // --top x" reports the bad value, not the repeat.
        if (!field.empty()) {
            error = mvk::strf("--%s given twice", option.name);
            return false;
        }
        field = w.value;
    }
    return true;
}

}  // namespace hubstat
