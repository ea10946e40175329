// JavaScript regular expressions (with the "u" flag) checked and rewritten for PCRE2, so that a URL pattern's
// groups keep the syntax and meaning they have in a browser.
#pragma once

#include <string>
#include <string_view>

namespace wendro::url::regexp {

// Writes the PCRE2 form of `js` to `out`. Returns "" on success, else why `js` is not a valid expression.
// PCRE2 is to be given PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY and
// not PCRE2_UCP: "\d", "\w" and "\b" are ASCII in JavaScript.
std::string translate_js(std::string_view js, std::string& out);

}  // namespace wendro::url::regexp
