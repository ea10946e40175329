// JavaScript regular expressions (with the "u" flag) checked and rewritten for PCRE2, so that a URL pattern's
// groups keep the syntax and meaning they have in a browser.
#pragma once

#include <string>
#include <string_view>

namespace wendro::url::regexp {

// Writes the PCRE2 form of `js` to `out`. Returns "" on success, else why `js` is not a valid expression.
// Syntax that PCRE2 has and JavaScript lacks (possessive and atomic groups, "\A", "\Q", "(?i)" ...) is
// refused. PCRE2 is to be given PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY and not
// PCRE2_UCP: "\d", "\w" and "\b" are ASCII in JavaScript; "\s" and "." are written out with its sets.
// Known limit: a lookbehind of varying length, which PCRE2 10.42 cannot compile, fails to compile.
std::string translate_js(std::string_view js, std::string& out);

}  // namespace wendro::url::regexp
