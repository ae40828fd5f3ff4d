// line_convert.cpp - convert_line for a line read in parts, and for a
// header's lines with their identifier fields kept.
//
// May touch: nothing (pure text: one line in parts).
// Reports: nothing.
#include "morvik/mail/line_convert.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "morvik/run/settings.h"

namespace morvik {

LineConverter::LineConverter(const Site& site) : LineConverter(g().first_domain, site.second_domain) {}

LineConverter::LineConverter(std::string first_domain, std::string second_domain)
    : first_domain_(std::move(first_domain)), second_domain_(std::move(second_domain)) {
    if (first_domain_.empty()) return;
    ahead_ = first_domain_.size();
    const std::string& inside = second_domain_;
    for (size_t o = inside.find(first_domain_); o != std::string::npos; o = inside.find(first_domain_, o + 1)) {
        inner_.push_back(o);
        back_ = std::max(back_, o);
        ahead_ = std::max(ahead_, second_domain_.size() - o);
    }
}

void LineConverter::add(std::string_view part, std::string& out) {
    if (first_domain_.empty()) {
        out.append(part);  // an empty first domain occurs nowhere
        return;
    }
    window_.append(part);
    run(false, out);
}

void LineConverter::finish(std::string& out) {
    if (!first_domain_.empty()) run(true, out);
    window_.clear();
    window_at_ = from_ = scan_ = 0;
}

void LineConverter::run(bool final, std::string& out) {
    const size_t end = window_at_ + window_.size();
    for (;;) {
        const size_t rel = window_.find(first_domain_, scan_ - window_at_);
        if (rel == std::string::npos) {
            // No occurrence begins before the last characters, which may
            // still start one when the next part comes.
            const size_t open = first_domain_.size() - 1;
            scan_ = std::max(scan_, final ? end : (end > open ? end - open : 0));
            break;
        }
        const size_t at = window_at_ + rel;
        if (!final && at + ahead_ > end) {
            scan_ = at;  // decided once the next part is there
            break;
        }
        bool in_second = false;
        for (size_t o : inner_)
            in_second |= at >= o && window_.compare(at - o - window_at_, second_domain_.size(), second_domain_) == 0;
        if (in_second) {
            scan_ = at + 1;
            continue;
        }
        out.append(window_, from_ - window_at_, at - from_);
        out += second_domain_;
        from_ = scan_ = at + first_domain_.size();
    }
    const size_t plain = final ? end : scan_;
    if (plain > from_) out.append(window_, from_ - window_at_, plain - from_);
    from_ = std::max(from_, plain);
    // Kept: what an occurrence still to come may look back on.
    const size_t keep_from = std::max(window_at_, from_ > back_ ? from_ - back_ : 0);
    window_.erase(0, keep_from - window_at_);
    window_at_ = keep_from;
}

}  // namespace morvik

namespace morvik {
namespace {

bool starts_case_blind(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(head[i])))
            return false;
    return true;
}

}  // namespace

bool IdentifierLines::copied(std::string_view start) {
    static constexpr std::array<std::string_view, 5> NAMES = {"Message-ID:", "Resent-Message-ID:", "In-Reply-To:",
                                                              "References:", "Supersedes:"};
    if (!start.empty() && (start[0] == ' ' || start[0] == '\t')) return in_identifier_;  // continuation line
    in_identifier_ = false;
    for (std::string_view name : NAMES) in_identifier_ = in_identifier_ || starts_case_blind(start, name);
    return in_identifier_;
}

HeaderConverter::HeaderConverter(const Site& site) : convert_(site) {}

HeaderConverter::HeaderConverter(std::string first_domain, std::string second_domain)
    : convert_(std::move(first_domain), std::move(second_domain)) {}

void HeaderConverter::decide(std::string& out) {
    line_ = identifiers_.copied(start_) ? Line::Copied : Line::Converted;
    if (line_ == Line::Copied)
        out += start_;
    else
        convert_.add(start_, out);
    start_.clear();
}

void HeaderConverter::add(std::string_view part, std::string& out) {
    if (line_ == Line::Undecided) {
        // A line's field is known from its first characters, however the
        // line is cut into parts.
        const size_t take = std::min(part.size(), IdentifierLines::SPAN - start_.size());
        start_.append(part.substr(0, take));
        part.remove_prefix(take);
        if (start_.size() < IdentifierLines::SPAN) return;
        decide(out);
    }
    if (line_ == Line::Copied)
        out.append(part);
    else
        convert_.add(part, out);
}

void HeaderConverter::finish(std::string& out) {
    if (line_ == Line::Undecided) decide(out);
    if (line_ == Line::Converted) convert_.finish(out);
    line_ = Line::Undecided;
}

}  // namespace morvik
