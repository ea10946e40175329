// The opener's URL rule: which URLs a page may hand to the system's default handler (or to a program).
// Portable and pure; the opener plugin calls it before it opens anything.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/access/access.h"
#include "platform/base/result.h"

namespace wendro {

// `scopes`: the command scopes of the admitting entries, then the plugin-wide scope. A value is an object
// {"url": glob} with an optional "app" (a program name, or true for any program); without "app" it admits
// only the default handler (a denied value without it refuses with every program). A matching denied value
// refuses; else a matching allowed value admits.
// Refusal: "Not allowed to open url " + url, followed by " with " + program when one was named.
Result<void> check_open_url(std::span<const ScopeRules* const> scopes, std::string_view url,
                            std::optional<std::string_view> with);

// The same, with the scopes taken from the table: those of the grants' scope references, then "opener".
Result<void> check_open_url(const CapabilityTable& table, const GrantList& grants, std::string_view url,
                            std::optional<std::string_view> with);

}  // namespace wendro
