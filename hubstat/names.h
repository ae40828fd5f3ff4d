// names.h - names taken from the logs, made safe to show.
//
// Senders and recipients come from mail, that is from outside: a name may
// hold control characters (a terminal escape sequence), bytes that are no
// UTF-8, or nothing at all.  shown() turns a name into text that a terminal
// or a page can print as it is; the tallies keep the name as it was logged.
//
// May touch: nothing (pure text helpers).
// Reports: nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hubstat {

// Valid UTF-8 passes; a control character (C0, DEL, C1) and every byte that
// is no part of valid UTF-8 shows as "\xHH"; an empty name shows as "(empty)".
std::string shown(std::string_view name);

// Display cells of a text that shown() gave, for column widths: wcwidth()
// of each character, so that wide scripts (two cells) line up.
size_t width(std::string_view text);

// Character widths by UTF-8: the environment's locale, or C.UTF-8 when
// that is no UTF-8 locale.
void use_utf8_locale();

// The first `most` characters of a shown text (cut at a character border).
std::string first_chars(std::string_view text, size_t most);

}  // namespace hubstat
