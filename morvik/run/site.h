// site.h - one site of the site list, as the walk hands it to the mail and
// news work of the site.
//
// May touch: nothing (plain data and a path helper).
// Reports: nothing.
#pragma once

#include <string>

namespace morvik {

// A line "name", "name#domain" or "name#domain##newspath" of the site list.
struct Site {
    std::string name;                 // spool directory, batch file and accounting name
    std::string second_domain;        // the host's first domain is rewritten into this one
    std::string own_domain;           // of an own-domain site ("name#domain"), else empty
    std::string site_user_file;       // the user file of an own-domain site, else empty
    std::string news_path;            // new news path (kept from an earlier line when none)
    bool own_domain_site = false;     // its site user file applies, not the general one
    bool rewrites_news_path = false;  // the line gives a new news path
    bool mail_wall = false;           // the worktype turns the mail wall on
    bool wall_only = false;           // the mail wall only, no rewriting
};

// The user file that decides for the site's mail and news: the site user
// file of an own-domain site, else `general_user_file`.
inline const std::string& user_file_of(const Site& site, const std::string& general_user_file) {
    return site.own_domain_site ? site.site_user_file : general_user_file;
}

}  // namespace morvik
