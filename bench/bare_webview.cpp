// A bare WebKitGTK window: the floor that the shell's start-up is compared with.
// Usage: bare_webview URL [--user-agent UA] [--exit-on-finish] [ENGINE SETTING...]
// Engine settings, for measuring what each costs or saves (none changes what the page can do):
//   --cache-model document-viewer|document-browser|web-browser   --no-page-cache
//   --web-memory-limit MB   --network-memory-limit MB   (memory-pressure limit of the web or network process)
//   --malloc-arena-max N    (this process only)
// Prints "finished_ms=<n>" (process start to the first load-changed FINISHED) on standard output, and with
// WENDRO_TRACE_STAGES=1 the shell's stage lines for the steps it shares with the shell, counted the same way.
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const auto g_loaded = std::chrono::steady_clock::now();
const bool g_tracing = [] {
  const char* value = std::getenv("WENDRO_TRACE_STAGES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}();

void trace_stage(const char* name) {
  if (!g_tracing) return;
  const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - g_loaded;
  std::fprintf(stderr, "stage: %s %.1f ms\n", name, since.count());
}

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
  const char* cache_model = nullptr;
  bool page_cache = true;
  unsigned web_memory_limit_mb = 0;
  unsigned network_memory_limit_mb = 0;
};

// Pressure from `limit_mb` on, checked every second (the default waits half a minute between checks).
WebKitMemoryPressureSettings* pressure_settings(unsigned limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
  webkit_memory_pressure_settings_set_poll_interval(settings, 1.0);
  return settings;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* options = static_cast<Options*>(data);
  trace_stage(event == WEBKIT_LOAD_STARTED     ? "load_started"
              : event == WEBKIT_LOAD_COMMITTED ? "load_committed"
              : event == WEBKIT_LOAD_FINISHED  ? "load_finished"
                                               : "load_redirected");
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
    } else if (std::strcmp(argv[i], "--cache-model") == 0 && i + 1 < argc) {
      options.cache_model = argv[++i];
    } else if (std::strcmp(argv[i], "--no-page-cache") == 0) {
      options.page_cache = false;
    } else if (std::strcmp(argv[i], "--web-memory-limit") == 0 && i + 1 < argc) {
      options.web_memory_limit_mb = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--network-memory-limit") == 0 && i + 1 < argc) {
      options.network_memory_limit_mb = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--malloc-arena-max") == 0 && i + 1 < argc) {
      mallopt(M_ARENA_MAX, std::atoi(argv[++i]));
    } else {
      options.url = argv[i];
    }
  }
  if (options.url == nullptr) {
    std::fprintf(stderr, "usage: %s URL [--user-agent UA] [--exit-on-finish] [engine settings]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  trace_stage("port_init");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The network process takes its settings from the first data manager, made with the context below.
  if (options.network_memory_limit_mb != 0) {
    WebKitMemoryPressureSettings* pressure = pressure_settings(options.network_memory_limit_mb);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    webkit_memory_pressure_settings_free(pressure);
  }
  WebKitMemoryPressureSettings* web_pressure =
      options.web_memory_limit_mb != 0 ? pressure_settings(options.web_memory_limit_mb) : nullptr;
  // Without settings of its own, the default context: the floor stays the plainest webview.
  WebKitWebContext* context =
      web_pressure != nullptr
          ? WEBKIT_WEB_CONTEXT(
                g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", web_pressure, nullptr))
          : WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  if (web_pressure != nullptr) webkit_memory_pressure_settings_free(web_pressure);
  if (options.cache_model != nullptr) {
    const std::string model = options.cache_model;
    webkit_web_context_set_cache_model(context,
                                       model == "document-viewer"    ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                       : model == "document-browser" ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                                     : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  }

  // The same webview settings as the shell: no hardware acceleration.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options.user_agent != nullptr) webkit_settings_set_user_agent(settings, options.user_agent);
  if (!options.page_cache) webkit_settings_set_enable_page_cache(settings, FALSE);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &options);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);

  gtk_container_add(GTK_CONTAINER(window), view);
  trace_stage("windows_created");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url);
  gtk_widget_show_all(window);
  trace_stage("windows_started");
  gtk_main();
  return 0;
}
