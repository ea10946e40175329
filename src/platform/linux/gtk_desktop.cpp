#include "platform/linux/gtk_desktop.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/desktop.h"
#include "platform/core/port.h"
#include "platform/core/runtime.h"
#include "platform/linux/gtk_environment.h"

namespace wendro::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// The arguments as exec takes them: pointers into argv, ending in a null.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// The program with its arguments, without a shell.
Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args = c_argv(argv);
  pid_t pid = 0;
  std::vector<char*> env = child_environment();
  const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data());
  if (error != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(error));
  // Reaped on the side so no zombie is left; the handler's outcome is the desktop's business.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<void> spawn_session_leader(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args = c_argv(argv);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Nothing of this process's signal state is inherited: the program may outlive it.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  std::vector<char*> env = child_environment();
  const int error = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  if (error != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(error));
  return {};
}

Result<void> launch_default(const std::string& uri) {
  assert(on_main_thread());
  GAppLaunchContext* context = g_app_launch_context_new();
  keep_engine_environment_from(context);
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) return fail("cannot open " + uri + ": " + take_error(error));
  return {};
}

// The folder of the item in the default file manager. FIXME: the FileManager1 interface could select
// the item itself where a file manager offers it.
Result<void> show_folder_of(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  if (!parent) return fail("no folder holds " + path);
  char* uri = g_file_get_uri(parent);
  g_object_unref(parent);
  std::string text = uri;
  g_free(uri);
  return launch_default(text);
}

// What the server says it can do, asked once per connection; nothing (asked again) when it does not answer.
const std::vector<std::string>& server_capabilities(GDBusConnection* bus,
                                                    std::optional<std::vector<std::string>>& known) {
  if (known) return *known;
  std::vector<std::string>& capabilities = known.emplace();
  GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kObjectPath, kInterface, "GetCapabilities",
                                                nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                kCallTimeoutMs, nullptr, nullptr);
  if (!reply) {
    known.reset();
    static const std::vector<std::string> none;
    return none;
  }
  GVariantIter* iter = nullptr;
  const char* item = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &item)) capabilities.emplace_back(item);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return capabilities;
}

void notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<port::NotifyDone> done(static_cast<port::NotifyDone*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    (*done)(fail("the notification server refused the notification: " + take_error(error)));
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  (*done)(id);
}

class GtkDesktop final : public port::Desktop {
 public:
  Result<void> open_uri(const std::string& uri) override { return launch_default(uri); }
  Result<void> reveal(const std::string& path) override { return show_folder_of(path); }
  Result<void> spawn(const std::vector<std::string>& argv) override { return spawn_detached(argv); }
  Result<void> spawn_in_own_session(const std::vector<std::string>& argv) override {
    return spawn_session_leader(argv);
  }
};

class GtkNotifier final : public port::Notifier {
 public:
  ~GtkNotifier() override {
    if (bus_ == nullptr) return;
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }

  void notify(const port::Notification& n, port::NotifyDone done) override {
    assert(on_main_thread());
    std::string why;
    GDBusConnection* bus = session_bus(why);
    if (!bus) {
      done(fail(why));
      return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    if (!n.desktop_entry.empty())
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.desktop_entry.c_str()));
    const std::string body = desktop::notification_body(n.body, server_capabilities(bus, capabilities_));
    GVariant* args = g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.icon.c_str(), n.title.c_str(),
                                   body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, notified,
                           new port::NotifyDone(std::move(done)));
  }

  void close(std::uint32_t id) override {
    assert(on_main_thread());
    std::string why;
    GDBusConnection* bus = session_bus(why);
    if (!bus) return;
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           nullptr, nullptr);
  }

  void on_closed(std::function<void(std::uint32_t id)> listener) override {
    assert(on_main_thread());
    closed_ = std::move(listener);
  }

 private:
  // The session bus, connected on first use; null (with the reason) when there is none.
  GDBusConnection* session_bus(std::string& why) {
    if (bus_) return bus_;
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      why = "no session bus: " + take_error(error);
      return nullptr;
    }
    subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kInterface, "NotificationClosed",
                                                       kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &GtkNotifier::closed_signal, this, nullptr);
    return bus_;
  }

  static void closed_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto* self = static_cast<GtkNotifier*>(data);
    if (self->closed_) self->closed_(id);
  }

  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::optional<std::vector<std::string>> capabilities_;
  std::function<void(std::uint32_t)> closed_;
};

}  // namespace

std::unique_ptr<port::Desktop> make_desktop() {
  return std::make_unique<GtkDesktop>();
}
std::unique_ptr<port::Notifier> make_notifier() {
  return std::make_unique<GtkNotifier>();
}

}  // namespace wendro::gtk
