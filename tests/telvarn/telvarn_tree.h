// telvarn_tree.h - a tiny host tree for whole Telvarn runs.
//
// Drive C: holds c:\waffle\system\static (node "hub", aliases "hub.org
// hub.uucp", spool c:\waffle\spool, waffle c:\waffle), the admin directory
// (error log c:\waffle\admin\telvarn, mail log c:\waffle\admin\mailcnt),
// Telvarn's configuration and site list in c:\waffle\telvarn, and the spool
// with the directory of site1.  job() puts an execute file and its data
// file into a site's spool directory.
#pragma once

#include <map>
#include <string>

#include "tests/support/hosttree.h"

namespace testing_support {

class TelvarnTree : public HostTree {
public:
    TelvarnTree() {
        statics("node   : hub\r\nalias  : hub.org hub.uucp\r\nspool  : c:\\waffle\\spool\r\nwaffle : c:\\waffle\r\n");
        mkdir("c/waffle/admin");
        mkdir("c/waffle/spool/site1");
        config("");
        sites("site1\r\n");
    }

    void statics(const std::string& text) const { write("c/waffle/system/static", text); }
    void config(const std::string& count_type, const std::string& log = "c:\\waffle\\admin\\mailcnt") const {
        write("c/waffle/telvarn/telvarn.cfg",
              "c:\\waffle\\telvarn\\sites.lst\r\n" + log + "\r\n" + count_type + "\r\n");
    }
    void sites(const std::string& text) const { write("c/waffle/telvarn/sites.lst", text); }

    // NAME.X with an "F D.jobANAME" line and `rmail` as its command line;
    // NAME.D with `data` unless `data` is nullptr.
    void job(const std::string& site, const std::string& name, const std::string& rmail, const char* data) const {
        const std::string dir = "c/waffle/spool/" + site + "/";
        write(dir + name + ".X", "U uucp remote\r\nF D.jobA" + name + "\r\n" + rmail + "\r\n");
        if (data != nullptr) write(dir + name + ".D", data);
    }

    std::map<std::string, std::string> env() const { return {{"WAFFLE", "C:\\WAFFLE\\SYSTEM\\STATIC"}}; }

    RunResult telvarn(const std::map<std::string, std::string>& extra = {},
                      const std::string& cfg = "c:\\waffle\\telvarn\\telvarn.cfg", const std::string& cwd = "c",
                      const std::string& program = TELVARN_BIN) const {
        auto e = env();
        for (const auto& [k, v] : extra) {
            if (v == "<unset>")
                e.erase(k);
            else
                e[k] = v;
        }
        return run(program, {cfg}, e, cwd);
    }

    std::string errlog() const { return undate(read("c/waffle/admin/telvarn")); }
    std::string maillog() const { return undate(read("c/waffle/admin/mailcnt")); }
};

}  // namespace testing_support
