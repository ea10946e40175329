// The page-load handler: both page scripts again after every finished load, for documents that were
// already being created when the document-start scripts were registered.
#pragma once

#include "platform/core/app.h"
#include "platform/core/port.h"

namespace wendro {

// Main thread: each page-load event (started, finished, with the page URL) of a webview.
void page_load(port::Webview& webview, const PageLoadEvent& event);

}  // namespace wendro
