// line_convert.h - the domain rewriting of one line that arrives in parts,
// and of a header's lines, whose identifier fields stay as they are.
//
// May touch: nothing itself (declarations; see line_convert.cpp).
// Reports: nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "morvik/run/site.h"

namespace morvik {

// Gives for a line handed over in parts of any size exactly the bytes that
// convert_line gives for the whole line (the first domain replaced by the
// second, an occurrence inside a second domain in the line kept).  It keeps
// only what a decision at a part's border needs: the characters that may
// start an occurrence and those that tell whether it stands inside the
// second domain.
class LineConverter {
public:
    LineConverter(std::string first_domain, std::string second_domain);
    explicit LineConverter(const Site& site);  // the host's first domain into the site's second

    // The next part of the line: appends to `out` what is decided.
    void add(std::string_view part, std::string& out);
    // The line's end: appends the rest; the converter is ready for a new line.
    void finish(std::string& out);

private:
    void run(bool final, std::string& out);

    std::string first_domain_, second_domain_;
    std::vector<size_t> inner_;  // where the first domain stands in the second
    size_t back_ = 0;            // characters before an occurrence that decide it
    size_t ahead_ = 0;           // characters from an occurrence on that decide it
    std::string window_;         // the line from window_at_ on
    size_t window_at_ = 0;
    size_t from_ = 0;  // first character not handed out yet
    size_t scan_ = 0;  // where the next occurrence may begin
};

// Identifiers are not addresses: a header line that begins, case-blind,
// with "Message-ID:", "Resent-Message-ID:", "In-Reply-To:", "References:"
// or "Supersedes:", and every continuation line after it (one that begins
// with a blank or a tab), is copied unchanged, so that an article or a
// reply keeps the identity that other servers and readers know it by.
class IdentifierLines {
public:
    // Characters of a line's start that decide it: the longest name.
    static constexpr size_t SPAN = 18;  // "Resent-Message-ID:"

    // The next line of the header, by its first characters (at least SPAN
    // of them, or the whole line): true when it is copied unchanged.
    bool copied(std::string_view start);

private:
    bool in_identifier_ = false;  // the field in hand is an identifier field
};

// The address rewrite of a header, line by line, each line in parts of any
// size: identifier fields (IdentifierLines) go out unchanged, every other
// line as LineConverter gives it.
class HeaderConverter {
public:
    HeaderConverter(std::string first_domain, std::string second_domain);
    explicit HeaderConverter(const Site& site);

    void add(std::string_view part, std::string& out);
    // The line's end: appends the rest; ready for the header's next line.
    void finish(std::string& out);

private:
    void decide(std::string& out);

    LineConverter convert_;
    IdentifierLines identifiers_;
    enum class Line { Undecided, Copied, Converted } line_ = Line::Undecided;
    std::string start_;  // the line's first characters while they decide nothing yet
};

}  // namespace morvik
