#include "webview_hooks/page_load.h"

#include <string>

#include "log/log.h"
#include "webview_hooks/page_scripts.h"

namespace wendro {

void page_load(port::Webview& webview, const PageLoadEvent& event) {
  if (event.kind != PageLoadEvent::Kind::finished) return;
  write_log("page_load: finished url=" + event.url);
  // The scripts' own flags make these runs do nothing where the document-start runs came first.
  webview.eval_script(assets::title_bar_script, [](Result<void> done) {
    if (!done) write_log("page_load: titlebar eval failed: " + done.error());
  });
  webview.eval_script(assets::mic_hook_script, [](Result<void> done) {
    if (!done) write_log("page_load: mic-hook eval failed: " + done.error());
  });
}

}  // namespace wendro
