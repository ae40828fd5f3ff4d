// news_tree.h - a tiny host tree for Morvik's news work.
//
// A MorvikTree with the feeds file beside the static file ("site1 /batch"),
// the batch directory c:\waffle\spool\batch, the temporary news spool
// c:\waffle\spool\mvkspool and a news spool c:\news.  in_process() points the
// platform layer (spool directory current) and Morvik's program-wide values
// at the tree, as the entry and the walk set them for a plain site: first
// domain hub.org, second domain sub.hub.org, old news path "hub".
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/platform/dosfs.h"
#include "common/services.h"

#include "morvik/news/article.h"
#include "morvik/run/settings.h"
#include "morvik/run/site.h"

#include "tests/morvik/morvik_tree.h"

namespace testing_support {

class NewsTree : public MorvikTree {
public:
    NewsTree() {
        write("c/waffle/system/feeds", "site1 /batch\r\n");
        mkdir("c/waffle/spool/batch");
        // The site's directory of the temporary news spool is made by the
        // news work itself.
        ::rmdir(path("c/waffle/spool/mvkspool/site1").c_str());
    }

    // An article below c:\news, written with CR LF line ends.
    void article(const std::string& rel, const std::string& text) const { write("c/news/" + rel, crlf(text)); }
    void batch(const std::string& lines, const std::string& site = "site1") const {
        write("c/waffle/spool/batch/" + site, crlf(lines));
    }
    std::string batch_file(const std::string& site = "site1") const { return read("c/waffle/spool/batch/" + site); }
    std::string copy(const std::string& name, const std::string& site = "site1") const {
        return read("c/waffle/spool/mvkspool/" + site + "/" + name);
    }
    std::string copy_dir(const std::string& site = "site1") const { return "c/waffle/spool/mvkspool/" + site; }

    void in_process(morvik::Worktype worktype = morvik::Worktype::News) const {
        dosfs::init(drives(), path("c/waffle/spool"));
        mvk::set_errlog_path("c:\\waffle\\admin\\morvik.log");
        ::setenv("WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC", 1);
        morvik::Settings& s = morvik::g();
        s = morvik::Settings{};
        s.first_domain = "hub.org";
        s.default_second_domain = "sub.hub.org";
        s.static_values.spooldir = s.static_values.spooldir2 = "c:\\waffle\\spool";
        s.static_values.oldpath = "hub";
        s.worktype = worktype;
        morvik::news_flags() = morvik::NewsFlags{};
        site = morvik::Site{};
        site.name = "site1";
        site.second_domain = "sub.hub.org";
    }
    // The site list line "site1#DOMAIN##NEWPATH": own domain, own user file
    // c:\waffle\admin\site1.usr, every article's path rewritten.
    void own_site(const std::string& domain, const std::string& newpath) const {
        site.own_domain_site = true;
        site.second_domain = site.own_domain = domain;
        site.site_user_file = "c:\\waffle\\admin\\site1.usr";
        site.rewrites_news_path = true;
        site.news_path = newpath;
    }
    // The site of in_process() and own_site() under another name.
    morvik::Site site_named(const std::string& name) const {
        morvik::Site named = site;
        named.name = name;
        return named;
    }
    // The site in hand: "site1", or what own_site() made of it.
    mutable morvik::Site site;
};

// Runs `call` with the screen captured; returns what it printed.
template <class F>
std::string screen_of(F&& call) {
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace testing_support
