// A bare WebKitGTK window: the floor that the shell's start-up is compared with.
// Usage: bare_webview URL [--user-agent UA] [--exit-on-finish]
// Prints "finished_ms=<n>" (process start to the first load-changed FINISHED) on standard output.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The kernel's start time of this process, so that loader and static initialisation count too.
double process_age_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Field 22 (starttime) follows the command name, which may hold blanks: count from the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  return now_ms - start_ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

struct Options {
  const char* url = nullptr;
  const char* user_agent = nullptr;
  bool exit_on_finish = false;
  bool reported = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* options = static_cast<Options*>(data);
  if (event != WEBKIT_LOAD_FINISHED || options->reported) return;
  options->reported = true;
  std::printf("finished_ms=%.1f\n", process_age_ms());
  std::fflush(stdout);
  if (options->exit_on_finish) gtk_main_quit();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "load failed: %s: %s\n", uri, error->message);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user-agent") == 0 && i + 1 < argc) {
      options.user_agent = argv[++i];
    } else if (std::strcmp(argv[i], "--exit-on-finish") == 0) {
      options.exit_on_finish = true;
    } else {
      options.url = argv[i];
    }
  }
  if (options.url == nullptr) {
    std::fprintf(stderr, "usage: %s URL [--user-agent UA] [--exit-on-finish]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The same webview settings as the shell: no hardware acceleration.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options.user_agent != nullptr) webkit_settings_set_user_agent(settings, options.user_agent);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &options);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);

  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
