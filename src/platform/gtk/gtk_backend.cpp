#include "platform/gtk/gtk_backend.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/bridge_scripts.h"
#include "platform/glib_handles.h"
#include "platform/gtk/page_scheme.h"
#include "platform/gtk/tray_host.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/window_manager.h"
#include "platform/page_service.h"
#include "platform/plugins/window_state/normal_placement.h"
#include "platform/trace.h"

namespace quillet::platform::gtk {

class GtkStart {
 public:
  bool display_open = false;
  GObjectPtr<WebKitWebContext> web_context;
};

namespace {

struct WindowEntry {
  std::string label;
  WindowSpec spec;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  // Kept while visible, since GTK reports stale values for hidden windows: the state as the
  // window's events told it, and the placement to come back to from a maximised, tiled or full
  // screen state.
  WindowGeometry last;
  window_state::NormalPlacement normal;
  bool maximized_along_an_axis = false;  // across or down only (X11)
  bool in_normal_state = true;
  std::optional<FrameExtents> frame;  // as the window manager announces it (X11)
  class GtkBackend* backend = nullptr;
};

GdkPixbuf* pixbuf_from(const Image& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  int width = static_cast<int>(image.width);
  int height = static_cast<int>(image.height);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// The program's name and window class are its identifier, the name of its desktop entry, so that
// docks and the launcher badge find the entry's icon for its windows. The name must be set
// before GTK starts; the class after, since GTK derives it from the name with a capital letter.
void set_program_identity_before_init(const std::string& identifier) {
  g_set_prgname(identifier.c_str());
}
void set_program_identity_after_init(const std::string& identifier) {
  gdk_set_program_class(identifier.c_str());
}

// The icon theme's icon named after the program (the desktop entry's Icon, in every size the
// theme has); the built-in picture when the theme has none.
void set_window_icon(GtkWindow* window, const std::string& icon_name,
                     const std::optional<Image>& fallback) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    gtk_window_set_icon_name(window, icon_name.c_str());
    return;
  }
  if (fallback && !fallback->rgba.empty()) {
    GObjectPtr<GdkPixbuf> pixbuf(pixbuf_from(*fallback));
    gtk_window_set_icon(window, pixbuf.get());
  }
}

// Embedded pages (the local page) get no browser context menu: Back, Forward and Reload have no
// place there. Hosted pages keep the engine's menu with its editing and spelling entries.
bool is_embedded_page(const char* uri) {
  const std::string prefix = std::string(kPageScheme) + ":";
  return uri != nullptr && g_ascii_strncasecmp(uri, prefix.c_str(), prefix.size()) == 0;
}

class GtkBackend final : public Backend {
 public:
  GtkBackend(const BackendInit& init)
      : host_(init.host), context_(init.context), page_scripts_(init.page_scripts) {}

  ~GtkBackend() override {
    if (loop_) g_main_loop_unref(loop_);
  }

  Result<void> start(GtkStart& begun) {
    if (!begun.display_open) return make_error("cannot open the display");
    main_thread_ = std::this_thread::get_id();
    loop_ = g_main_loop_new(nullptr, FALSE);

    std::string identifier(context_.config.identifier);
    web_context_ = std::move(begun.web_context);
    if (!web_context_) web_context_ = make_web_context(identifier);
    register_page_scheme(web_context_.get(), context_);
    trace_mark("page scheme registered");

    g_unix_signal_add(SIGTERM, &GtkBackend::on_unix_signal, this);
    g_unix_signal_add(SIGINT, &GtkBackend::on_unix_signal, this);
    tray_ = std::make_unique<TrayHost>(identifier);
    return {};
  }

  // ---- loop ----

  void run() override {
    if (quit_requested_) return;
    g_main_loop_run(loop_);
  }

  void quit() override {
    quit_requested_ = true;
    if (loop_) g_main_loop_quit(loop_);
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  void post(std::function<void()> fn) override {
    using Task = std::function<void()>;
    // The idle source owns the task and frees it when it is done.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<Task*>(p))();
          return G_SOURCE_REMOVE;
        },
        std::make_unique<Task>(std::move(fn)).release(),
        [](gpointer p) { std::unique_ptr<Task>(static_cast<Task*>(p)); });
  }

  // ---- windows ----

  Result<void> create_window(const WindowSpec& spec) override {
    auto entry = std::make_unique<WindowEntry>();
    entry->label = spec.label;
    entry->spec = spec;
    entry->backend = this;

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    for (const std::string& script : page_scripts_) {
      WebKitUserScript* s =
          webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content.get(), s);
      webkit_user_script_unref(s);
    }
    const std::string world(kBridgeWorld);
    WebKitUserScript* events = webkit_user_script_new_for_world(
        bridge_event_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), events);
    webkit_user_script_unref(events);

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                     "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Scripted window.open() must reach the new-window policy instead of being dropped silently.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), entry.get());
    g_signal_connect(view, "create", G_CALLBACK(&GtkBackend::on_create), entry.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), entry.get());
    g_signal_connect(view, "context-menu", G_CALLBACK(&GtkBackend::on_context_menu), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(&GtkBackend::on_bridge_message),
                     entry.get());
    entry->view = view;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.icon && !spec.icon->rgba.empty()) {
      GObjectPtr<GdkPixbuf> pixbuf(pixbuf_from(*spec.icon));
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
    } else {
      set_window_icon(GTK_WINDOW(window), std::string(context_.config.identifier),
                      context_.default_window_icon);
    }
    add_quit_key(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), entry.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkBackend::on_configure), entry.get());
    g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkBackend::on_window_state),
                     entry.get());
    // The window manager's word on the frame and on half-maximised states.
    gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window, "property-notify-event",
                     G_CALLBACK(&GtkBackend::on_window_manager_property), entry.get());
    entry->window = window;
    entry->normal = window_state::NormalPlacement(
        {0, 0, static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height)});

    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, spec.url.c_str());
    trace_mark("page requested", spec.url);
    if (spec.preconnect_url) {
      preconnect(web_context_.get(), *spec.preconnect_url);
      trace_mark("preconnect requested", *spec.preconnect_url);
    }
    windows_.emplace(spec.label, std::move(entry));
    if (spec.visible) show_after_creation(spec.label);
    return {};
  }

  bool has_window(const std::string& label) const override { return windows_.count(label) > 0; }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
  }

  Result<WindowEntry*> find(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) return make_error("window not found: " + label);
    return it->second.get();
  }

  Result<void> show(const std::string& label) override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    gtk_widget_show((*w)->window);
    return {};
  }

  Result<void> hide(const std::string& label) override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    record_geometry(**w);
    gtk_widget_hide((*w)->window);
    return {};
  }

  Result<void> unminimize(const std::string& label) override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    gtk_window_deiconify(GTK_WINDOW((*w)->window));
    return {};
  }

  Result<void> focus(const std::string& label) override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    gtk_window_present(GTK_WINDOW((*w)->window));
    return {};
  }

  Result<void> navigate(const std::string& label, const std::string& url) override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    webkit_web_view_load_uri((*w)->view, url.c_str());
    return {};
  }

  Result<std::string> current_url(const std::string& label) const override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    const char* uri = webkit_web_view_get_uri((*w)->view);
    return std::string(uri ? uri : "");
  }

  Result<WindowGeometry> geometry(const std::string& label) const override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    WindowEntry& e = **w;
    if (gtk_widget_get_visible(e.window)) record_geometry(e);
    WindowGeometry g = e.last;
    const window_state::Placement normal = e.normal.current();
    g.x = normal.x;
    g.y = normal.y;
    g.width = normal.width;
    g.height = normal.height;
    g.visible = gtk_widget_get_visible(e.window);
    g.decorated = gtk_window_get_decorated(GTK_WINDOW(e.window));
    return g;
  }

  Result<PlacementLimits> placement_limits(const std::string& label) const override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    WindowEntry& e = **w;
    PlacementLimits limits;
    limits.min_width = static_cast<uint32_t>(std::max(0, e.spec.min_width));
    limits.min_height = static_cast<uint32_t>(std::max(0, e.spec.min_height));
    GdkDisplay* display = gtk_widget_get_display(e.window);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      limits.monitors.push_back(ScreenArea{area.x, area.y, area.width, area.height});
    }
    // A window not shown yet has no frame: the window manager says which it will draw.
    if (!e.frame) {
      gtk_widget_realize(e.window);
      GdkWindow* gdk = gtk_widget_get_window(e.window);
      e.frame = gtk_widget_get_mapped(e.window) ? announced_frame(gdk) : request_frame(gdk);
    }
    limits.frame = e.frame.value_or(FrameExtents{});
    return limits;
  }

  Result<void> apply_geometry(const std::string& label, const WindowGeometry& g) override {
    auto w = find(label);
    if (!w) return Error{w.error()};
    GtkWindow* win = GTK_WINDOW((*w)->window);
    gtk_window_set_decorated(win, g.decorated);
    if (g.width > 0 && g.height > 0) {
      gtk_window_resize(win, static_cast<int>(g.width), static_cast<int>(g.height));
    }
    gtk_window_move(win, g.x, g.y);
    // The placement given is the one to come back to, until the window's events tell another.
    window_state::Placement normal = (*w)->normal.current();
    normal.x = g.x;
    normal.y = g.y;
    if (g.width > 0 && g.height > 0) {
      normal.width = g.width;
      normal.height = g.height;
    }
    (*w)->normal = window_state::NormalPlacement(normal);
    if (g.maximized) gtk_window_maximize(win);
    if (g.fullscreen) gtk_window_fullscreen(win);
    return {};
  }

  void eval_bridge_script(const std::string& label, const std::string& script) override {
    auto w = find(label);
    if (!w) return;
    const std::string world(kBridgeWorld);
    webkit_web_view_evaluate_javascript((*w)->view, script.c_str(),
                                        static_cast<gssize>(script.size()), world.c_str(), nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // ---- tray and badge ----

  Result<void> create_tray(TraySpec spec) override { return tray_->create(std::move(spec)); }
  bool has_tray(const std::string& id) const override { return tray_->has(id); }
  Result<void> set_tray_tooltip(const std::string& id, const std::string& text) override {
    return tray_->set_tooltip(id, text);
  }
  Result<void> set_tray_title(const std::string& id, std::optional<std::string> title) override {
    return tray_->set_title(id, std::move(title));
  }
  Result<void> set_badge_count(std::optional<int64_t> count) override {
    return tray_->set_badge(count);
  }
  bool tray_host_present() const override { return tray_->host_present(); }

 private:
  // A window created visible is shown once the code that created it has returned, so that a
  // saved size, place and maximised state reach it before it is first mapped: the window
  // manager then keeps that size as the one to return to when the window is un-maximised.
  void show_after_creation(const std::string& label) {
    post([this, label] {
      if (has_window(label)) (void)show(label);
    });
  }

  // Ctrl+Q quits through the orderly exit, as the quit command of an application menu does.
  void add_quit_key(GtkWindow* window) {
    GObjectPtr<GtkAccelGroup> keys(gtk_accel_group_new());
    GClosure* quit = g_cclosure_new(G_CALLBACK(&GtkBackend::on_quit_key), this, nullptr);
    gtk_accel_group_connect(keys.get(), GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags{}, quit);
    gtk_window_add_accel_group(window, keys.get());
  }

  static gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    static_cast<GtkBackend*>(data)->host_.on_quit_requested();
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    return is_embedded_page(webkit_web_view_get_uri(view)) ? TRUE : FALSE;
  }

  // The window's state and, in its normal state, its placement as they are now.
  static void record_geometry(WindowEntry& e) {
    if (!gtk_widget_get_visible(e.window)) return;
    GdkWindow* gdk = gtk_widget_get_window(e.window);
    if (gdk == nullptr) return;
    e.maximized_along_an_axis = maximized_along_an_axis(gdk);
    take_state(e, gdk_window_get_state(gdk));
    record_placement(e);
  }

  // Feeds the window's placement to its normal placement, if the window is in its normal state
  // as its events told so far: its position (its frame's corner) and size, and whether it spans
  // its monitor's work area with its frame.
  static void record_placement(WindowEntry& e) {
    if (!e.in_normal_state || e.last.minimized) return;
    GtkWindow* win = GTK_WINDOW(e.window);
    GdkWindow* gdk = gtk_widget_get_window(e.window);
    if (gdk == nullptr) return;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    const window_state::Placement now{x, y, static_cast<uint32_t>(std::max(0, width)),
                                      static_cast<uint32_t>(std::max(0, height))};
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk),
                             &area);
    const FrameExtents frame = e.frame.value_or(FrameExtents{});
    const bool spans =
        window_state::spans_work_area(now, {frame.left, frame.right, frame.top, frame.bottom},
                                      {area.x, area.y, area.width, area.height});
    e.normal.configured(now, spans, std::chrono::steady_clock::now());
  }

  // Takes in the window's state: maximised, full screen, tiled (as GDK reports them, and
  // maximised along one axis as the window manager says it) or none of those, its normal state;
  // minimised or not. The window leaving its normal state takes back the window manager's first
  // steps into the new one (see NormalPlacement).
  static void take_state(WindowEntry& e, GdkWindowState state) {
    e.last.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    e.last.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    e.last.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    const bool normal = is_normal_state(state, e.maximized_along_an_axis);
    if (e.in_normal_state && !normal) e.normal.left_normal_state(std::chrono::steady_clock::now());
    e.in_normal_state = normal;
  }

  static bool is_normal_state(GdkWindowState state, bool maximized_along_an_axis) {
    constexpr auto kOther = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                            GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
                            GDK_WINDOW_STATE_RIGHT_TILED | GDK_WINDOW_STATE_BOTTOM_TILED |
                            GDK_WINDOW_STATE_LEFT_TILED;
    return (state & kOther) == 0 && !maximized_along_an_axis;
  }

  static gboolean on_unix_signal(gpointer data) {
    static_cast<GtkBackend*>(data)->host_.on_terminate_requested();
    return G_SOURCE_CONTINUE;
  }

  // A call from the web-process extension: (command, arguments' JSON text, origin, url, top). The
  // texts are handed on as views into the message, which is held until the call is answered.
  static gboolean on_bridge_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::string_view(webkit_user_message_get_name(message)) != kBridgeMessage) return FALSE;
    auto* entry = static_cast<WindowEntry*>(data);
    trace_mark("bridge message received");
    // Held until the answer is given; the bridge answers every call, once, on this thread.
    auto pending = std::make_shared<GObjectPtr<WebKitUserMessage>>(
        static_cast<WebKitUserMessage*>(g_object_ref(message)));
    auto deliver = [pending](std::string answer) {
      const std::string name(kBridgeMessage);
      webkit_user_message_send_reply(
          pending->get(),
          webkit_user_message_new(name.c_str(), g_variant_new_string(answer.c_str())));
    };
    PageCall call{entry->label, entry->label, {}, {}, {}, {}, false, std::move(deliver)};
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(kBridgeMessageType))) {
      const auto text = [params](gsize index) {
        GVariantPtr child(g_variant_get_child_value(params, index));
        gsize length = 0;
        const char* chars = g_variant_get_string(child.get(), &length);
        // The child shares the message's data, which the held message keeps alive.
        return std::string_view(chars, length);
      };
      call.command = text(0);
      call.args = text(1);
      call.origin = text(2);
      call.url = text(3);
      GVariantPtr top(g_variant_get_child_value(params, 4));
      call.top_frame = g_variant_get_boolean(top.get());
    }
    entry->backend->host_.on_page_call(std::move(call));
    return TRUE;
  }

  static std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      std::string uri = request_uri(webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      trace_mark("navigation policy", uri);
      bool allowed = !entry->spec.on_navigation || entry->spec.on_navigation(uri);
      if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      std::string uri = request_uri(webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      if (entry->spec.on_new_window) entry->spec.on_new_window(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    if (entry->spec.on_new_window) entry->spec.on_new_window(request_uri(action));
    return nullptr;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    static constexpr std::string_view kLoadEvents[] = {"load started", "load redirected",
                                                       "load committed", "load finished"};
    const char* uri = webkit_web_view_get_uri(entry->view);
    trace_mark(kLoadEvents[event & 3], uri ? uri : "");
    if (event == WEBKIT_LOAD_COMMITTED) entry->backend->host_.on_page_replaced(entry->label);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkBackend* self = entry->backend;
    std::string label = entry->label;
    bool prevent = false;
    self->host_.on_close_requested(label, prevent);
    if (prevent) return TRUE;
    // GTK destroys the window after this handler: nothing may call back into the entry.
    g_signal_handlers_disconnect_by_data(entry->window, entry);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    self->windows_.erase(label);
    return FALSE;
  }

  // A configure event counts in the state that the window's events before it told, unless GDK
  // knows already that the window is out of its normal state: on Wayland the state comes with
  // the size, and GDK hands on the configure event before the state's.
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto& e = *static_cast<WindowEntry*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr || is_normal_state(gdk_window_get_state(gdk), e.maximized_along_an_axis)) {
      record_placement(e);
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    take_state(*static_cast<WindowEntry*>(data), event->new_window_state);
    return FALSE;
  }

  static gboolean on_window_manager_property(GtkWidget*, GdkEventProperty* event, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    if (is_frame_change(*event)) {
      if (auto frame = announced_frame(event->window)) entry->frame = frame;
    } else if (is_wm_state_change(*event)) {
      entry->maximized_along_an_axis = maximized_along_an_axis(event->window);
      take_state(*entry, gdk_window_get_state(event->window));
    }
    return FALSE;
  }

  BackendHost& host_;
  const context::AppContext& context_;
  std::vector<std::string> page_scripts_;
  std::thread::id main_thread_;
  GMainLoop* loop_ = nullptr;
  bool quit_requested_ = false;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<WindowEntry>> windows_;
  std::unique_ptr<TrayHost> tray_;
};

}  // namespace

std::shared_ptr<GtkStart> begin_gtk_start(std::string_view identifier) {
  auto begun = std::make_shared<GtkStart>();
  set_program_identity_before_init(std::string(identifier));
  begun->display_open = gtk_init_check(nullptr, nullptr);
  trace_mark("gtk initialised");
  if (!begun->display_open) return begun;
  set_program_identity_after_init(std::string(identifier));
  begun->web_context = make_web_context(identifier);
  trace_mark("web context ready");
  return begun;
}

Result<std::unique_ptr<Backend>> finish_gtk_start(const BackendInit& init,
                                                  std::shared_ptr<GtkStart> begun) {
  if (!begun) begun = begin_gtk_start(init.context.config.identifier);
  auto backend = std::make_unique<GtkBackend>(init);
  if (auto ok = backend->start(*begun); !ok) return Error{ok.error()};
  return std::unique_ptr<Backend>(std::move(backend));
}

Result<std::unique_ptr<Backend>> make_gtk_backend(const BackendInit& init) {
  return finish_gtk_start(init, nullptr);
}

}  // namespace quillet::platform::gtk
