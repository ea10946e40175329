// The Linux port: GTK 3 windows holding WebKitGTK webviews, on the GLib main loop.
#pragma once

#include <memory>
#include <string>

#include "platform/core/port.h"

namespace wendro::gtk {

// Where a webview keeps its data and cache when its window's settings name no folder of their own.
// Empty: such webviews keep nothing between starts.
struct WebviewFolders {
  std::string data_dir;
  std::string cache_dir;
};

std::unique_ptr<port::Port> make_gtk_port_with_folders(WebviewFolders folders);
// Webviews without a folder of their own keep nothing between starts.
std::unique_ptr<port::Port> make_gtk_port();

}  // namespace wendro::gtk
