#include "config/capability_default.h"

#include "config/origins.h"

namespace wendro {
namespace {

constexpr std::string_view kWindows[] = {"main"};

// The default groups, the window's own controls that no default group holds, and a few commands named
// once more on their own: a command granted twice holds its entries twice, which changes no decision.
constexpr std::string_view kPermissions[] = {
    "core:default",
    "core:app:allow-version",
    "core:event:allow-listen",
    "core:event:allow-emit",
    "core:window:allow-close",
    "core:window:allow-hide",
    "core:window:allow-show",
    "core:window:allow-maximize",
    "core:window:allow-minimize",
    "core:window:allow-unmaximize",
    "core:window:allow-unminimize",
    "core:window:allow-toggle-maximize",
    "core:window:allow-start-dragging",
    "core:window:allow-set-focus",
    "core:window:allow-is-maximized",
    "autostart:default",
    "autostart:allow-enable",
    "autostart:allow-disable",
    "autostart:allow-is-enabled",
    "deep-link:default",
    "global-shortcut:default",
    "notification:default",
    "notification:allow-notify",
    "opener:default",
    "opener:allow-open-url",
    "opener:allow-open-path",
    "store:default",
    "updater:default",
};

constexpr CapabilitySource kDefault{
    .identifier = "default",
    .local = true,
    .remote_urls = capability_origin_patterns,
    .windows = kWindows,
    .webviews = {},
    .permissions = kPermissions,
};

}  // namespace

const CapabilitySource& default_capability() {
  return kDefault;
}

}  // namespace wendro
