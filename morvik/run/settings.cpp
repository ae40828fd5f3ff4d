// settings.cpp - Morvik's program-wide values.
//
// May touch: nothing (the run's values in memory).
// Reports: nothing.
#include "morvik/run/settings.h"

#include "common/linefile.h"

#include "morvik/run/run_state.h"

namespace morvik {

RunState& run_state() {
    static RunState state;
    return state;
}

Settings& g() { return run_state().settings; }

RunProgress& run_progress() { return run_state().progress; }

namespace {

// Each keyword of the worktype line and the work it asks for, in the
// order that decides the worktype.
struct Keyword {
    const char* text;
    WorktypeLine asks;  // type, mail, news, wall, wall only
};
const Keyword KEYWORDS[] = {
    {"MAIL", {Worktype::Mail, true, false, false, false}},
    {"NEWS", {Worktype::News, false, true, false, false}},
    {"BOTH", {Worktype::Both, true, true, false, false}},
    {"WALL", {Worktype::Wall, true, false, true, true}},
    {"EXTENDED", {Worktype::Extended, true, true, true, false}},
};

}  // namespace

WorktypeLine read_worktype(const std::string& line) {
    WorktypeLine asked;
    for (const Keyword& keyword : KEYWORDS) {
        if (!mvk::has(line, keyword.text)) continue;
        const WorktypeLine& k = keyword.asks;
        asked.type = k.type;
        asked.mail |= k.mail;
        asked.news |= k.news;
        asked.wall |= k.wall;
        asked.wall_only |= k.wall_only;
    }
    return asked;
}

}  // namespace morvik
