/*
 * Wraps a WebKitGTK web view behind the port's Webview interface, giving it its own website data
 * manager, web context, user content manager and settings. The constructor builds these engine
 * objects and connects the view's and the context's signals to static callbacks that get this
 * object as user data; each callback turns the engine's event into a port value and offers it to
 * the registered handlers in registration order. Custom URI schemes go through heap slots owned by
 * the context, and through shared PendingScheme responders that answer each request at most once
 * and park unanswered ones until the webview is destroyed. Script completions travel through a
 * heap Boxed value that the engine's async callback takes back and frees. Most methods assert the
 * main thread, and after detach() the navigation, script and devtools methods fail or do nothing.
 */
#include "platform/linux/gtk_webview.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "platform/core/runtime.h"

namespace wendro::gtk {

// Per-scheme user data handed to the engine: scheme_cb reaches both the handler and the owning
// webview through it, and the context deletes it through the destroy notify given at registration.
struct GtkWebview::SchemeSlot {
  GtkWebview* owner;  // null once the webview is gone
  port::SchemeHandler handler;
};

namespace {

// Falls back to a fixed text when there is no error or it has no message, so callers can pass the
// error straight through without checking it.
std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// At most `limit` bytes; nothing when the stream holds more.
std::optional<std::string> read_at_most(GInputStream* stream, std::size_t limit) {
  // The returned string never grows past `limit`, so `limit - out.size()` below cannot wrap
  // around. A null stream counts as an empty body.
  std::string out;
  if (stream == nullptr) return out;
  char buf[16384];
  for (;;) {
    gsize got = 0;
    GError* error = nullptr;
    // The engine hands the body over already in memory, so this does not wait on the network.
    if (!g_input_stream_read_all(stream, buf, sizeof buf, &got, nullptr, &error)) {
      g_clear_error(&error);
      break;
    }
    // Checked before appending, so an oversized body is dropped whole. With limit 20000, the first
    // 16384-byte chunk fits; if the next read returns 5000 bytes, 5000 > 3616 and nothing is
    // returned.
    if (got > limit - out.size()) return std::nullopt;
    out.append(buf, got);
    // A short read marks the end of the stream. A body of exactly 16384 bytes needs one more read,
    // which returns 0 and ends the loop here. A read error ends the loop too, keeping what was
    // already read.
    if (got < sizeof buf) break;
  }
  return out;
}

using Parked = std::vector<WebKitURISchemeRequest*>;

// One answer per request; the first call wins.
struct PendingScheme {
  // Holds its own reference, taken in the constructor, so the request outlives the engine callback
  // that delivered it.
  WebKitURISchemeRequest* request;
  // Weak, so a responder that outlives its webview does not keep the parking list alive; release
  // then just drops the request.
  std::weak_ptr<Parked> parking;
  bool answered = false;
  PendingScheme(WebKitURISchemeRequest* r, std::weak_ptr<Parked> p)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), parking(std::move(p)) {}
  ~PendingScheme() {
    // The last copy of a responder may go on a worker; engine objects are released on the main thread.
    // Without a main loop the process is ending: the request is left as it is.
    (void)run_main([r = request, a = answered, p = parking] { release(r, a, p); });
  }
  static void release(WebKitURISchemeRequest* request, bool answered, const std::weak_ptr<Parked>& parking) {
    // Unanswered: the request stays open with its webview, so the page's fetch never settles
    // (rather than whatever the engine does with a request dropped unfinished).
    if (!answered) {
      if (auto parked = parking.lock()) {
        parked->push_back(request);
        return;
      }
    }
    // Answered requests, and unanswered ones whose webview is gone, give up the reference taken in
    // the constructor.
    g_object_unref(request);
  }
  PendingScheme(const PendingScheme&) = delete;
  PendingScheme& operator=(const PendingScheme&) = delete;

  void answer(port::SchemeResponse response) {
    assert(on_main_thread());
    // A second answer is ignored. Setting the flag first also stops the destructor from parking a
    // request that has been finished.
    if (answered) return;
    answered = true;
    // The body is passed with its explicit size, so binary content with zero bytes goes through
    // whole.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* native =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(native, static_cast<guint>(response.status),
                                          response.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      // Matched without regard to case, so "Content-Type" and "content-type" both set the
      // response's content type.
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
        webkit_uri_scheme_response_set_content_type(native, value.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Takes the headers over and replaces the content type with theirs (hence Content-Type above too).
    webkit_uri_scheme_response_set_http_headers(native, headers);
    webkit_uri_scheme_request_finish_with_response(request, native);
    g_object_unref(native);
  }
};

template <class Fn>
struct Boxed {
  Fn fn;
};

}  // namespace

GtkWebview::GtkWebview(const WebviewOptions& options) : label_(options.label) {
  assert(on_main_thread());
  // An ephemeral profile only when both directories are empty. If just one is set, the other is
  // passed as an empty string.
  if (options.data_dir.empty() && options.cache_dir.empty()) {
    data_manager_ = webkit_website_data_manager_new_ephemeral();
  } else {
    data_manager_ =
        webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                        "base-cache-directory", options.cache_dir.c_str(), nullptr);
  }
  // The web process frees caches and collects garbage from a small footprint on, checked every second: on a
  // chat page it then holds less memory than the engine's default limit (the machine's memory) lets it keep.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 100);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 1.0);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager_,
                                             "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  content_ = webkit_user_content_manager_new();
  settings_ = webkit_settings_new();
  if (!options.user_agent.empty()) webkit_settings_set_user_agent(settings_, options.user_agent.c_str());
  // No GPU here, and the web process needs far less memory without it.
  webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings_, options.javascript ? TRUE : FALSE);
  webkit_settings_set_enable_developer_extras(settings_, options.devtools ? TRUE : FALSE);
  // Voice channels need getUserMedia; access itself is decided by the permission handlers.
  webkit_settings_set_enable_media_stream(settings_, TRUE);
  if (options.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings_, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings_, nullptr));
  // A new widget starts with a floating reference; sinking it gives this object a real reference,
  // so the view survives being removed from its container and is released only in the destructor.
  g_object_ref_sink(view_);

  // Every signal is connected with `this` as user data, and the destructor disconnects them all by
  // that data before anything is freed.
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(load_failed_cb), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(permission_cb), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(notification_cb), this);
  g_signal_connect(context_, "initialize-notification-permissions", G_CALLBACK(init_notifications_cb), this);
}

GtkWebview::~GtkWebview() {
  assert(on_main_thread());
  // Done first: a scheme request arriving after this point finds a null owner, and scheme_cb fails
  // it instead of touching a destroyed webview.
  for (auto& [name, slot] : schemes_) slot->owner = nullptr;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
  // Parked requests were left open on purpose; dropping their references here lets the engine end
  // them together with the view.
  for (WebKitURISchemeRequest* r : *parked_) g_object_unref(r);
  g_object_unref(view_);
  g_object_unref(settings_);
  g_object_unref(content_);
  g_object_unref(context_);
  g_object_unref(data_manager_);
}

void GtkWebview::detach() {
  detached_ = true;
}

std::string GtkWebview::uri() const {
  assert(on_main_thread());
  // Empty both when detached and when the engine has no URI yet.
  if (detached_) return {};
  const char* u = webkit_web_view_get_uri(view_);
  return u == nullptr ? std::string() : std::string(u);
}

Result<void> GtkWebview::navigate(std::string_view url) {
  assert(on_main_thread());
  if (detached_) return fail("the webview " + label_ + " is closed");
  webkit_web_view_load_uri(view_, std::string(url).c_str());
  return {};
}

void GtkWebview::add_user_script(std::string_view source) {
  assert(on_main_thread());
  WebKitUserScript* script =
      webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void GtkWebview::add_user_script_for(std::string_view source, const std::vector<std::string>& allow_list) {
  assert(on_main_thread());
  // An empty list would let the engine inject everywhere.
  if (allow_list.empty()) return;
  std::vector<const gchar*> patterns;
  // Pointers into the caller's strings, which stay alive for the whole call; the engine wants a
  // null-terminated array, hence the trailing nullptr.
  for (const auto& p : allow_list) patterns.push_back(p.c_str());
  patterns.push_back(nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, patterns.data(), nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void GtkWebview::eval_script(std::string_view source, std::function<void(Result<void>)> done) {
  assert(on_main_thread());
  if (detached_) {
    if (done) done(fail("the webview " + label_ + " is closed"));
    return;
  }
  // Without a callback the engine leaves the script's value in the page: it is not copied into a JavaScript
  // context of this process (made for the first value it receives, and kept).
  if (!done) {
    // The source goes in with its explicit length, so a string_view that is not null-terminated is
    // read correctly.
    webkit_web_view_evaluate_javascript(view_, source.data(), static_cast<gssize>(source.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return;
  }
  using Box = Boxed<std::function<void(Result<void>)>>;
  auto* box = new Box{std::move(done)};
  webkit_web_view_evaluate_javascript(
      view_, source.data(), static_cast<gssize>(source.size()), nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        // Takes ownership back from the engine, so the box is freed when this callback returns,
        // whichever branch it takes.
        std::unique_ptr<Box> box(static_cast<Box*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        // Only success or failure is reported; the script's value itself is dropped.
        if (value != nullptr) g_object_unref(value);
        if (box->fn) box->fn(error != nullptr ? Result<void>(fail(error_text(error))) : Result<void>());
        g_clear_error(&error);
      },
      box);
}

void GtkWebview::call_async_function(std::string_view body, std::function<void(Result<std::string>)> done) {
  assert(on_main_thread());
  if (detached_) {
    if (done) done(fail("the webview " + label_ + " is closed"));
    return;
  }
  using Box = Boxed<std::function<void(Result<std::string>)>>;
  auto* box = new Box{std::move(done)};
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Box> box(static_cast<Box*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
        // Starts out as a failure and is replaced only when the engine returned a value.
        Result<std::string> outcome = fail(error_text(error));
        if (value != nullptr) {
          // The value is turned into JSON text: an awaited `return [1, 'a']` gives `[1,"a"]`. Both
          // undefined and a value with no JSON form become "null".
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          outcome = std::string(json != nullptr ? json : "null");
          g_free(json);
          g_object_unref(value);
        }
        g_clear_error(&error);
        if (box->fn) box->fn(std::move(outcome));
      },
      box);
}

Result<void> GtkWebview::register_uri_scheme(std::string_view scheme, port::SchemeHandler handler) {
  assert(on_main_thread());
  std::string name(scheme);
  // A second registration of the same name fails before the engine sees it, so the first handler
  // stays in place.
  if (schemes_.contains(name)) return fail("the scheme " + name + " is already registered");
  auto* slot = new SchemeSlot{this, std::move(handler)};
  schemes_.emplace(name, slot);
  // The context now owns the slot; schemes_ only keeps the pointer so the destructor can cut the
  // slot's link back to this webview.
  webkit_web_context_register_uri_scheme(context_, name.c_str(), scheme_cb, slot,
                                         [](gpointer p) { delete static_cast<SchemeSlot*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Without "secure", a fetch from an https page is blocked as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  // Lets pages from other origins fetch this scheme's URLs under CORS rules.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  return {};
}

void GtkWebview::scheme_cb(WebKitURISchemeRequest* request, gpointer data) {
  auto* slot = static_cast<SchemeSlot*>(data);
  // Requests for a destroyed webview, or for an empty handler, end at once with a "closed" error,
  // so they never hang.
  if (slot->owner == nullptr || !slot->handler) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the webview is closed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  port::SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Defaults to GET when the engine reports no method.
  req.method = method != nullptr ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  req.uri = uri != nullptr ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          // Headers arrive in the engine's order, and repeated names stay as separate entries.
          static_cast<port::Headers*>(out)->emplace_back(name, value);
        },
        &req.headers);
  }
  // Valid only during the handler's call, like the request it reads from.
  req.read_body = [request](std::size_t limit) -> std::optional<std::string> {
    // Asked for afresh on each call and released afterwards; no body reads as an empty string, and
    // a body over the limit as nothing.
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) return std::string();
    auto out = read_at_most(body, limit);
    g_object_unref(body);
    return out;
  };
  req.webview_label = slot->owner->label_;
  // Shared, so every copy of the responder refers to one answer; the destructor of the last copy
  // decides whether the request gets parked.
  auto pending = std::make_shared<PendingScheme>(request, slot->owner->parked_);
  slot->handler(std::move(req),
                [pending](port::SchemeResponse response) { pending->answer(std::move(response)); });
}

void GtkWebview::on_navigation(port::NavigationHandler handler) {
  assert(on_main_thread());
  navigation_handlers_.push_back(std::move(handler));
}

// Navigation actions carry no frame, so the top frame is decided at its main resource's response,
// which comes after every redirect and before the document exists.
gboolean GtkWebview::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebview*>(data);
  // Returning FALSE leaves the engine's own decision in place for everything except the top
  // frame's main response.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
  const std::string url = uri != nullptr ? uri : "";
  for (std::size_t i = 0; i < self->navigation_handlers_.size(); ++i) {
    // Copied out by index, so a handler that registers more handlers cannot invalidate the one
    // still running.
    auto handler = self->navigation_handlers_[i];
    if (handler(url) == port::NavigationAnswer::cancel) {
      // Remembered so the interrupted load that follows is not reported as a failure or as
      // finished.
      self->cancelled_ = true;
      webkit_policy_decision_ignore(decision);
      // TRUE tells the engine the decision has been made; later handlers are not asked.
      return TRUE;
    }
  }
  return FALSE;
}

void GtkWebview::on_load_changed(std::function<void(const port::LoadEvent&)> handler) {
  assert(on_main_thread());
  load_handlers_.push_back(std::move(handler));
}

void GtkWebview::on_load_failed(std::function<void(const std::string&, const std::string&)> handler) {
  assert(on_main_thread());
  fail_handlers_.push_back(std::move(handler));
}

void GtkWebview::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebview*>(data);
  port::LoadEvent e;
  if (event == WEBKIT_LOAD_STARTED) {
    // A new load clears the mark left by an earlier cancelled one.
    self->cancelled_ = false;
    e.kind = port::LoadEvent::Kind::started;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    e.kind = port::LoadEvent::Kind::committed;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A navigation cancelled by a handler ends here too, with the old document still shown.
    if (std::exchange(self->cancelled_, false)) return;
    e.kind = port::LoadEvent::Kind::finished;
  } else {
    // Other load stages, such as a redirect, are not passed to the handlers.
    return;
  }
  e.url = self->uri();
  // By index: a handler may add handlers.
  for (std::size_t i = 0; i < self->load_handlers_.size(); ++i) {
    auto handler = self->load_handlers_[i];
    handler(e);
  }
}

gboolean GtkWebview::load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer data) {
  auto* self = static_cast<GtkWebview*>(data);
  // The engine reports a cancelled navigation as interrupted; the page did not fail.
  if (self->cancelled_ && g_error_matches(error, WEBKIT_POLICY_ERROR,
                                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  std::string url = uri != nullptr ? uri : "";
  std::string text = error_text(error);
  for (std::size_t i = 0; i < self->fail_handlers_.size(); ++i) {
    // Copied by index so a handler may register more handlers while the loop runs.
    auto handler = self->fail_handlers_[i];
    handler(url, text);
  }
  return FALSE;  // the engine shows its error page
}

void GtkWebview::on_permission_request(port::PermissionHandler handler) {
  assert(on_main_thread());
  permission_handlers_.push_back(std::move(handler));
}

gboolean GtkWebview::permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkWebview*>(data);
  port::PermissionRequest req;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    req.kind = port::PermissionRequest::Kind::user_media;
    req.audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    // A single request can ask for both audio and video.
    req.video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    req.kind = port::PermissionRequest::Kind::notifications;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    req.kind = port::PermissionRequest::Kind::clipboard;
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    req.kind = port::PermissionRequest::Kind::device_info;
  }
  // The request carries no origin; the view's URI is all there is.
  req.view_uri = self->uri();
  for (std::size_t i = 0; i < self->permission_handlers_.size(); ++i) {
    // Copied by index, as in the other dispatch loops.
    auto handler = self->permission_handlers_[i];
    switch (handler(req)) {
      case port::PermissionAnswer::allow:
        webkit_permission_request_allow(request);
        return TRUE;
      case port::PermissionAnswer::deny:
        webkit_permission_request_deny(request);
        return TRUE;
      case port::PermissionAnswer::leave:
        // This handler leaves the choice to the next one; if every handler leaves it, FALSE hands
        // the request back to the engine.
        break;
    }
  }
  return FALSE;
}

void GtkWebview::initialize_notification_permissions(std::vector<std::string> origins) {
  assert(on_main_thread());
  // Origins pile up across calls; each call applies the whole list so far, not only the new ones.
  for (auto& o : origins) notification_origins_.push_back(std::move(o));
  apply_notification_permissions();
}

void GtkWebview::apply_notification_permissions() {
  GList* allowed = nullptr;
  for (const auto& o : notification_origins_) {
    // An origin object is built from each URI string; the list owns these and frees them below.
    allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(o.c_str()));
  }
  // Reaches web processes made from now on; the signal below repeats it for each new one.
  webkit_web_context_initialize_notification_permissions(context_, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void GtkWebview::init_notifications_cb(WebKitWebContext*, gpointer data) {
  auto* self = static_cast<GtkWebview*>(data);
  // Skipped while there are no origins, so nothing is sent until the first call to
  // initialize_notification_permissions.
  if (!self->notification_origins_.empty()) self->apply_notification_permissions();
}

void GtkWebview::on_show_notification(std::function<bool(const std::string&, const std::string&)> handler) {
  assert(on_main_thread());
  notification_handlers_.push_back(std::move(handler));
}

gboolean GtkWebview::notification_cb(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<GtkWebview*>(data);
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // Missing title or body become empty strings, so handlers always get valid text.
  std::string t = title != nullptr ? title : "";
  std::string b = body != nullptr ? body : "";
  for (std::size_t i = 0; i < self->notification_handlers_.size(); ++i) {
    auto handler = self->notification_handlers_[i];
    // The first handler that returns true takes over the notification; TRUE keeps the engine from
    // showing its own.
    if (handler(t, b)) return TRUE;
  }
  // No handler took it, so the engine handles it itself.
  return FALSE;
}

void GtkWebview::toggle_devtools() {
  assert(on_main_thread());
  if (detached_) return;
  // Set here whatever options.devtools said, so the inspector can be opened on demand.
  webkit_settings_set_enable_developer_extras(settings_, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector's own window may have been closed by the user since.
  bool open = webkit_web_inspector_get_web_view(inspector) != nullptr;
  if (open) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace wendro::gtk
