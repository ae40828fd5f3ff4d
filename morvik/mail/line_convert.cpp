// line_convert.cpp - convert_line for a line read in parts.
//
// May touch: nothing (pure text: one line in parts).
// Reports: nothing.
#include "morvik/mail/line_convert.h"

#include <algorithm>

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
