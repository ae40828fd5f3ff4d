// morvik_tree.h - a tiny host tree for whole Morvik runs.
//
// Drive C: holds c:\waffle\system\static (spool c:\waffle\spool, news name
// "hub") with an empty feeds file beside it, the admin directory with the
// error log, the general user file c:\waffle\admin\users.lst, Morvik's
// configuration, site list and counter in c:\waffle\morvik, and the spool
// with site1's directory and its directory in the temporary news spool.  bin/ holds recording stand-ins of
// rmail.exe and batch.exe: each call appends its arguments to
// c/calls.log, and rmail.exe keeps its standard input in c/rmail.N.
#pragma once

#include <map>
#include <string>

#include "tests/support/hosttree.h"

namespace testing_support {

class MorvikTree : public HostTree {
public:
    MorvikTree() {
        write("c/waffle/system/static", "spool      : c:\\waffle\\spool\r\nuucpname   : hub\r\n");
        write("c/waffle/admin/users.lst", "joe\r\nann\r\n");
        write("c/waffle/morvik/counter", "0\r\n");
        mkdir("c/waffle/spool/site1");
        // A host that is set up: a feeds file (feeding no site with batched
        // news) and the site's directory in the temporary news spool.
        write("c/waffle/system/feeds", "");
        mkdir("c/waffle/spool/mvkspool/site1");
        config("BOTH", "");
        sites("site1\r\n");
        script("bin/rmail.exe",
               "n=$(ls " + path("c") + " | grep -c '^rmail\\.') ; "
               "printf 'rmail.exe' >> " + path("c/calls.log") + "; "
               "for a in \"$@\"; do printf ' [%s]' \"$a\" >> " + path("c/calls.log") + "; done; "
               "echo >> " + path("c/calls.log") + "; cat > " + path("c") + "/rmail.$n\n");
        script("bin/batch.exe", "echo \"batch.exe in $(pwd)\" >> " + path("c/calls.log") + "\n");
    }

    void config(const std::string& worktype, const std::string& counttype) const {
        write("c/waffle/morvik/morvik.cfg", "c:\\waffle\\admin\\users.lst\r\nc:\\waffle\\morvik\\sites.lst\r\n"
                                            "c:\\waffle\\morvik\\counter\r\n" +
                                                worktype + "\r\n" + counttype + "\r\n");
    }
    void sites(const std::string& text) const { write("c/waffle/morvik/sites.lst", text); }

    std::map<std::string, std::string> env() const {
        return {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"},
                {"WAFADMIN", "c:\\waffle\\admin\\morvik.log"},
                {"WAFDOMAIN", "hub.org"},
                {"WAFSUBDOMAIN", "sub.hub.org"}};
    }

    RunResult morvik(const std::map<std::string, std::string>& extra = {},
                     const std::string& cfg = "c:\\waffle\\morvik\\morvik.cfg") const {
        auto e = env();
        for (const auto& [k, v] : extra) {
            if (v == "<unset>")
                e.erase(k);
            else
                e[k] = v;
        }
        if (cfg == "--dry-run") return run(MORVIK_BIN, {cfg, "c:\\waffle\\morvik\\morvik.cfg"}, e);
        return run(MORVIK_BIN, {cfg}, e);
    }

    std::string errlog() const { return undate(read("c/waffle/admin/morvik.log")); }
    std::string calls() const { return read("c/calls.log"); }
};

}  // namespace testing_support
