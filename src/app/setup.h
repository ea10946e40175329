// Setup: what the shell does once the event loop is ready and the window "main" exists.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/core/app.h"

namespace wendro {

// The build number of the start banner, a constant of the build.
inline constexpr std::string_view BUILD_NUMBER = "1777216892";

// "--- wendro shell start (v" + version + " build " + BUILD_NUMBER + ") ---"
std::string start_banner(std::string_view version);

// Main thread, once. An error stops the program ("Failed to setup app: " + its text).
Result<void> setup(AppHandle& app);

// The window labelled "main" when it holds exactly one webview (every window of this port does);
// nothing otherwise.
std::optional<WindowHandle> main_window(const AppHandle& app);

}  // namespace wendro
