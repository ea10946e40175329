// The published permission manifests of the platform's plugins, held as compact constant data:
// a manifest is its key, its command names and its default group; the allow/deny entries follow
// from the command names. Only scope entries are spelled out.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/access/access.h"

namespace wendro {

// A scope entry whose allowed scope is a list of {"url": glob} objects.
struct UrlScopeEntrySource {
  std::string_view id;
  std::span<const std::string_view> allow_urls;
};

struct ManifestSource {
  std::string_view key;
  std::span<const std::string_view> commands;       // in byte order
  std::span<const std::string_view> default_group;  // in the group's own order
  std::span<const UrlScopeEntrySource> scope_entries;
};

// The seventeen manifests, in byte order of their keys.
std::span<const ManifestSource> manifest_sources();

// "allow-" / "deny-" + the command with every '_' written as '-'.
std::string permission_entry_id(std::string_view prefix, std::string_view command);

// Expands the constant data into the table handed to the access authority.
ManifestTable build_manifest_table();

}  // namespace wendro
