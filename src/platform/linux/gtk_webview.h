// The webview of the Linux port: a WebKitWebView with its own web context and content manager.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/port.h"

namespace wendro::gtk {

struct WebviewOptions {
  std::string label;
  std::string user_agent;  // empty: the engine's own
  std::string data_dir;    // empty with cache_dir empty: an ephemeral profile
  std::string cache_dir;
  bool javascript = true;
  bool devtools = false;
  bool mock_capture_devices = false;  // tests only: fake microphones and cameras
};

class GtkWebview final : public port::Webview {
 public:
  explicit GtkWebview(const WebviewOptions& options);
  ~GtkWebview() override;
  GtkWebview(const GtkWebview&) = delete;
  GtkWebview& operator=(const GtkWebview&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // The native view is gone (its window was destroyed): every later request fails or does nothing.
  void detach();

  const std::string& label() const override { return label_; }
  std::string uri() const override;
  Result<void> navigate(std::string_view url) override;
  void add_user_script(std::string_view source) override;
  void add_user_script_for(std::string_view source, const std::vector<std::string>& allow_list) override;
  void eval_script(std::string_view source, std::function<void(Result<void>)> done) override;
  void call_async_function(std::string_view body, std::function<void(Result<std::string>)> done) override;
  Result<void> register_uri_scheme(std::string_view scheme, port::SchemeHandler handler) override;
  void on_navigation(port::NavigationHandler handler) override;
  void on_load_changed(std::function<void(const port::LoadEvent&)> handler) override;
  void on_load_failed(std::function<void(const std::string&, const std::string&)> handler) override;
  void on_permission_request(port::PermissionHandler handler) override;
  void initialize_notification_permissions(std::vector<std::string> origins) override;
  void on_show_notification(std::function<bool(const std::string&, const std::string&)> handler) override;
  void toggle_devtools() override;

 private:
  struct SchemeSlot;

  static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean permission_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean notification_cb(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void init_notifications_cb(WebKitWebContext* context, gpointer self);
  static void scheme_cb(WebKitURISchemeRequest* request, gpointer slot);
  static gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  void apply_notification_permissions();

  std::string label_;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool detached_ = false;
  bool cancelled_ = false;  // the top frame's navigation under way was cancelled by a handler

  std::vector<std::function<void(const port::LoadEvent&)>> load_handlers_;
  std::vector<std::function<void(const std::string&, const std::string&)>> fail_handlers_;
  std::vector<port::NavigationHandler> navigation_handlers_;
  std::vector<port::PermissionHandler> permission_handlers_;
  std::vector<std::function<bool(const std::string&, const std::string&)>> notification_handlers_;
  std::vector<std::string> notification_origins_;
  // Owned by the context (freed by its destroy notifications); the
  // destructor cuts the slots' way back here.
  std::map<std::string, SchemeSlot*, std::less<>> schemes_;
  // Scheme requests whose responder was dropped unanswered, kept open until the webview goes.
  std::shared_ptr<std::vector<WebKitURISchemeRequest*>> parked_ =
      std::make_shared<std::vector<WebKitURISchemeRequest*>>();
};

}  // namespace wendro::gtk
