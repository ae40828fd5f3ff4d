// counter.cpp - the job counter file: the highest job number handled.
//
// Read as text (its first 14 characters, a decimal number at their start),
// written as raw bytes: the number, CR, LF.  The new value reaches the file
// in one step, so a failure never leaves it half-written or missing.
//
// May touch: the counter file (line 3 of the configuration): read, replaced
// through "mvknew.$$$" (workfile.cpp), or removed and written in place when no
// file can be made beside it.
// Reports: the screen and the error log.
#include <cerrno>
#include <climits>
#include <string>

#include "common/platform/dosfile.h"
#include "common/platform/dosfs.h"

#include "common/services.h"

#include "morvik/run/run.h"
#include "morvik/run/settings.h"

namespace morvik {
namespace {

using mvk::say;
using mvk::write_errlog;

// The number at the start of `text` as the standard conversion reads it
// (white space skipped, a sign, digits); false when it is beyond 32 bits.
bool job_index_of(const std::string& text, long& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > 2147483648LL) return false;
    }
    if (negative) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) return false;
    value = static_cast<long>(n);
    return true;
}

}  // namespace

long read_counter(const std::string& counter_file) {
    dosfs::File f(counter_file, dosfs::Mode::ReadText);
    if (!f) {
        say("Error: Could not open counter file (read) -> %s !\n", counter_file.c_str());
        write_errlog("Could not open counter >" + counter_file + "< !");
        end_program(1);
    }
    // The text of the first 14 characters, up to a lone carriage return.
    std::string text, line;
    while (text.size() < 14 && f.read_line(line)) text += line;
    text = text.substr(0, text.find('\r'));
    text = text.substr(0, 14);
    long job_index = 0;
    if (!job_index_of(text, job_index)) {
        say("Error: Counter file >%s< holds a number beyond 32 bits !\n", counter_file.c_str());
        write_errlog("Counter file >" + counter_file + "< holds a number beyond 32 bits !");
        end_program(1);
    }
    say("Waffle job index: %ld\n", job_index);
    return job_index;
}

bool write_counter(const std::string& counter_file, long job_index) {
    const std::string text = mvk::strf("%ld\r\n", job_index);
    if (mvk::replace_with(counter_file, text, false)) return true;
    const int err = dosfs::last_error();
    if (err != EACCES && err != EPERM && err != EROFS) {
        // A full disk or a failing device: the old value stays in the file.
        say("Error: Could not open count file (write) -> %s !\n", counter_file.c_str());
        write_errlog("Could not open count file >" + counter_file + "< for writing !");
        return false;
    }
    // No work file may be made beside it (a read-only directory): rewrite
    // the counter file in place.
    if (!dosfs::remove_file(counter_file)) {
        say("Error: Could not remove old counter file -> %s !\n", counter_file.c_str());
        write_errlog("Could not remove old counter file !");
        dosfs::report_error("remove()");
    }
    dosfs::File f(counter_file, dosfs::Mode::WriteRaw);
    bool ok = f && f.write(text);
    ok = f.close() && ok;
    if (!ok) {
        say("Error: Could not open count file (write) -> %s !\n", counter_file.c_str());
        write_errlog("Could not open count file >" + counter_file + "< for writing !");
    }
    return ok;
}

}  // namespace morvik
