#include "lib/page_load.h"

namespace wendro {

// FIXME: the page scripts are evaluated here after each finished load (title bar, then the
// microphone hook) once they exist; until then a load does nothing.
void page_load(port::Webview& webview, const PageLoadEvent& event) {
  (void)webview;
  (void)event;
}

}  // namespace wendro
