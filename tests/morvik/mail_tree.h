// mail_tree.h - a MorvikTree with mail jobs, for whole runs of the mail work.
//
// Jobs lie in c:\waffle\spool\site1 (or another site's directory); the
// accounting log is c:\waffle\admin\mailadm when accounting is asked for;
// mailwall.usr and mailwall.adr lie beside the general user file.
#pragma once

#include <map>
#include <string>

#include "tests/morvik/morvik_tree.h"

namespace testing_support {

// An execute file: the user line, three lines, the command line fifth.
inline std::string xqt_of(const std::string& user, const std::string& recipients) {
    return crlf("U " + user + " hub\nF D.0001\nI D.0001\nZ\nC rmail " + recipients + "\n");
}

// A data file: envelope line, headers, an empty line, the body.
inline std::string dat_of(const std::string& from, const std::string& body) {
    return crlf("From " + from + " Mon Mar  5 14:07:00 1994\nFrom: " + from + "\nTo: bob@far.net\nSubject: hi\n\n" +
                body);
}

class MailTree : public MorvikTree {
public:
    static constexpr const char* AMOUNT_LOG = "c:\\waffle\\admin\\mailadm";

    void job(const std::string& number, const std::string& xqt, const std::string& dat,
             const std::string& site = "site1") const {
        write(spool(site) + number + ".xqt", xqt);
        write(spool(site) + number + ".dat", dat);
        write(spool(site) + number + ".cmd", crlf("S D.0001 X.0001 joe - D.0001 0666\n"));
    }
    std::string in_spool(const std::string& name, const std::string& site = "site1") const {
        return read(spool(site) + name);
    }
    bool in_spool_exists(const std::string& name, const std::string& site = "site1") const {
        return exists(spool(site) + name);
    }
    void wall(const std::string& users, const std::string& addresses) const {
        write("c/waffle/admin/mailwall.usr", users);
        write("c/waffle/admin/mailwall.adr", addresses);
    }

    // A run with the accounting log on (and `extra` as further environment).
    RunResult charged(std::map<std::string, std::string> extra = {}) const {
        extra["MAILAMOUNT"] = AMOUNT_LOG;
        return morvik(extra);
    }
    // A run of the binary with the fault seam.
    RunResult seam(const std::string& fault, std::map<std::string, std::string> extra = {}) const {
        auto e = env();
        e["MAILAMOUNT"] = AMOUNT_LOG;
        e["MVK_FAULT"] = fault;
        e["MVK_FAULT_COUNT"] = path("count");
        for (const auto& [k, v] : extra) e[k] = v;
        return run(MORVIK_SEAM_BIN, {"c:\\waffle\\morvik\\morvik.cfg"}, e);
    }
    // The number of counted operations of the last seam run.
    int seam_count() const { return std::stoi(read("count")); }

    std::string amounts() const { return undate(read("c/waffle/admin/mailadm")); }
    std::string counter() const { return read("c/waffle/morvik/counter"); }

private:
    static std::string spool(const std::string& site) { return "c/waffle/spool/" + site + "/"; }
};

}  // namespace testing_support
