/*
 * Resolves a command call's application handle and calling window, failing with a message that
 * names the command when either is absent.
 */
#include "commands/command_args.h"

namespace wendro {

Result<AppHandle> app_handle_arg(const InvokeCall& call) {
  if (!call.app) return fail("command " + call.name + " has no application handle");
  return *call.app;
}

Result<WindowHandle> window_arg(const InvokeCall& call) {
  auto app = app_handle_arg(call);
  if (!app) return fail(app.error());
  // The window is looked up by the label of the webview that made the call.
  auto window = app->get_window(call.window_label);
  if (!window) return fail("command " + call.name + ": window `" + call.window_label + "` not found");
  return *window;
}

}  // namespace wendro
