// names.cpp - printable forms of names from the logs.
//
// May touch: nothing (pure text helpers).
// Reports: nothing.
#include "hubstat/names.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <wchar.h>

namespace hubstat {
namespace {

void hex_byte(std::string& out, unsigned char b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

// Length of the valid UTF-8 sequence at `at` (shortest form, no surrogate,
// at most U+10FFFF) and its code point; 0 when the bytes there are none.
size_t utf8_sequence(std::string_view s, size_t at, unsigned& cp) {
    const unsigned char b = static_cast<unsigned char>(s[at]);
    size_t len;
    unsigned min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[at + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_control(unsigned cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string shown(std::string_view name) {
    if (name.empty()) return "(empty)";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        unsigned cp = 0;
        const size_t len = utf8_sequence(name, i, cp);
        if (len == 0) {
            hex_byte(out, static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (is_control(cp)) {
            for (size_t k = 0; k < len; ++k) hex_byte(out, static_cast<unsigned char>(name[i + k]));
        } else {
            out.append(name.substr(i, len));
        }
        i += len;
    }
    return out;
}

size_t width(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned cp = 0;
        const size_t len = utf8_sequence(text, i, cp);
        if (len == 0) {
            ++n, ++i;
            continue;
        }
        // Wide scripts take two cells, combining marks none; a character
        // the locale does not know takes one.
        const int cells = ::wcwidth(static_cast<wchar_t>(cp));
        n += cells < 0 ? 1 : static_cast<size_t>(cells);
        i += len;
    }
    return n;
}

void use_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string first_chars(std::string_view text, size_t most) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (n == most) return std::string(text.substr(0, i));
            ++n;
        }
    }
    return std::string(text);
}

}  // namespace hubstat
