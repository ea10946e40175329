// The page-load handler of the window "main".
#pragma once

#include "platform/app.h"
#include "platform/port.h"

namespace wendro {

// Main thread: each page-load event (started, finished, with the page URL) of a webview.
void page_load(port::Webview& webview, const PageLoadEvent& event);

}  // namespace wendro
