// host.h - what both programs take from the BBS host and hand to it.
//
// Environment variables, the programs started and the fixed file names the
// host and the programs share.  The formats themselves live with the code
// that reads or writes them.
//
// May touch: nothing (names and environment variables only: WAFFLE, WAFADMIN,
// MAILAMOUNT, ..., rmail.exe, batch.exe).
// Reports: nothing.
#pragma once

namespace mvk::host {

// Environment
inline constexpr const char* ENV_STATIC = "WAFFLE";           // path of the static file
inline constexpr const char* ENV_ADMIN = "WAFADMIN";          // Morvik's error log
inline constexpr const char* ENV_DOMAIN = "WAFDOMAIN";        // first domain
inline constexpr const char* ENV_SUBDOMAIN = "WAFSUBDOMAIN";  // default second domain
inline constexpr const char* ENV_AMOUNT = "MAILAMOUNT";       // accounting log
inline constexpr const char* ENV_NOBATCH = "NOBATCH";
inline constexpr const char* ENV_BATCHCMD = "BATCHCMD";
inline constexpr const char* ENV_DEBUG = "MVKDEBUG";

// Programs started
inline constexpr const char* RMAIL = "rmail.exe";
inline constexpr const char* BATCHER = "batch.exe";

}  // namespace mvk::host
