#include <algorithm>
#include <cmath>

#include "framework/gtk/gtk_app.hpp"

namespace kvt {
namespace {

constexpr std::string_view kPageOrigin = "app://localhost";

std::string page_url(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  std::string_view path = url;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(path);
}

// A logical length as whole pixels of a GTK window, at least one.
int pixels(double length) {
  return std::max(1, static_cast<int>(std::lround(length)));
}

}  // namespace

GtkAppWindow::GtkAppWindow(GtkApp& app, const WindowConfig& config)
    : app_(app), label_(config.label) {}

GtkAppWindow::~GtkAppWindow() {
  if (background_ != nullptr) g_object_unref(background_);
}

void GtkAppWindow::build(const WindowConfig& config) {
  view_ = new_view();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  configure(config);
  if (config.transparent) make_transparent();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect_after(window_, "realize", G_CALLBACK(on_realize), this);
  // After GtkWindow has taken the new state in.
  g_signal_connect_after(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  webkit_web_view_load_uri(view_, page_url(config.url).c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (config.visible) {
    gtk_widget_show(window_);
    if (config.focus) gtk_window_present(GTK_WINDOW(window_));
  } else {
    gtk_widget_realize(window_);
  }
}

WebKitWebView* GtkAppWindow::new_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : app_.page_scripts()) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Each view has its own manager, so a message always tells which window sent it.
  g_signal_connect(content, "script-message-with-reply-received::kvt", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kvt", nullptr);

  // Every view after the first is related to it: one web process serves all pages (each
  // further process would cost as much memory as the first), while each view keeps its own
  // content manager and so its own message handler.
  const gboolean automation = app_.automation() ? TRUE : FALSE;
  WebKitWebView* view = nullptr;
  if (WebKitWebView* related = app_.related_view(); related != nullptr) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automation, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automation, nullptr));
  }
  g_object_unref(content);
  if (app_.automation()) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                                TRUE);
  }
  return view;
}

void GtkAppWindow::configure(const WindowConfig& config) {
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  requested_size_ = LogicalSize{config.width, config.height};
  if (config.min_width || config.min_height) {
    set_min_logical_size({config.min_width.value_or(0), config.min_height.value_or(0)});
  }
  resizable_ = config.resizable;
  maximizable_ = config.maximizable;
  minimizable_ = config.minimizable;
  decorated_ = config.decorations;
  hidden_title_ = config.hidden_title;
  apply_resizable();
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_focus_on_map(w, config.focus);
  if (config.x && config.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*config.x)),
                    static_cast<int>(std::lround(*config.y)));
  } else if (config.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
}

void GtkAppWindow::make_transparent() {
  // See-through needs a compositing manager; without one the page's clear parts show the
  // window's own background instead (an alpha visual would show them black).
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual != nullptr && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

bool GtkAppWindow::local_page() const {
  if (view_ == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return false;
  std::string_view text = uri;
  return text == kPageOrigin || text.starts_with(std::string(kPageOrigin) + "/");
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  auto keep = window->shared_from_this();
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_.window_destroyed(window->label_);
}

void GtkAppWindow::on_view_close(WebKitWebView*, gpointer self) {
  (void)static_cast<GtkAppWindow*>(self)->close();
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || !static_cast<GtkAppWindow*>(self)->app_.take_over_navigation(uri)) {
    return FALSE;
  }
  // The page stays where it was.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    window->maximize_requested_ = false;
    window->apply_resizable();
  }
  // Some window managers (Openbox among them) keep their own minimise action whatever the
  // window's functions say: a window that may not be minimised comes straight back.
  const auto minimised = event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  if (minimised != 0 && !window->minimizable_) gtk_window_deiconify(GTK_WINDOW(window->window_));
  return FALSE;
}

void GtkAppWindow::on_realize(GtkWidget*, gpointer self) {
  // The window-manager functions need the window on the display.
  static_cast<GtkAppWindow*>(self)->apply_resizable();
}

void GtkAppWindow::apply_resizable() {
  GtkWindow* w = GTK_WINDOW(window_);
  const bool maximized = maximize_requested_ || gtk_window_is_maximized(w);
  // GTK would size a window that is not resizable by its web view's natural size (the page's
  // own size, so it could never shrink, or 200 x 200 before the page is laid out), and would
  // hold a maximised one at that size: for GTK every window stays resizable, and the size hints
  // and the window-manager functions keep a fixed window at its size instead.
  gtk_window_set_resizable(w, TRUE);
  apply_size_hints(maximized);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr) return;
  // The functions listed one by one (not GDK_FUNC_ALL, which turns the list into the ones left
  // out): a window manager that follows them offers only these, in its frame and its actions.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  // A maximised window keeps the resize function whatever its own setting: a window manager
  // (Openbox) keeps the borders of a maximised window it may not resize, which then reach past
  // the work area.
  if (resizable_ || maximized) functions |= GDK_FUNC_RESIZE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  if ((maximizable_ && resizable_) || maximized) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
  // A hidden title keeps the rest of the frame (GDK_DECOR_ALL with a flag leaves that one out).
  if (decorated_ && hidden_title_) {
    gdk_window_set_decorations(gdk, static_cast<GdkWMDecoration>(GDK_DECOR_ALL | GDK_DECOR_TITLE));
  }
}

void GtkAppWindow::apply_size_hints(bool maximized) {
  GdkGeometry hints{};
  int flags = 0;
  if (!maximized && !resizable_ && requested_size_) {
    hints.min_width = hints.max_width = pixels(requested_size_->width);
    hints.min_height = hints.max_height = pixels(requested_size_->height);
    flags = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (min_size_ && !maximized) {
    hints.min_width = pixels(min_size_->width);
    hints.min_height = pixels(min_size_->height);
    flags = GDK_HINT_MIN_SIZE;
    // The minimum is of the page's area; with the frame around it the window must still fit
    // the screen's work area.
    if (GdkMonitor* m = monitor(); m != nullptr) {
      GdkRectangle area;
      gdk_monitor_get_workarea(m, &area);
      const auto [frame_width, frame_height] = frame_margins();
      hints.min_width = std::max(1, std::min(hints.min_width, area.width - frame_width));
      hints.min_height = std::max(1, std::min(hints.min_height, area.height - frame_height));
    }
  }
  // A maximised window has no minimum: the window manager fits it, frame included, to the work
  // area, which a minimum as large as the screen would keep it from.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(flags));
}

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has its own bridge, which says again when it is ready.
  if (event == WEBKIT_LOAD_STARTED) static_cast<GtkAppWindow*>(self)->ready_ = false;
}

gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  auto keep = window->shared_from_this();
  window->app_.handle_page_call(*window, message, reply);
  return TRUE;
}

void GtkAppWindow::deliver(const std::string& event) {
  if (!alive()) return;
  if (!ready_) {
    pending_.push_back(event);
    return;
  }
  hand_over(event);
}

void GtkAppWindow::page_ready() {
  ready_ = true;
  while (!pending_.empty() && alive()) {
    hand_over(pending_.front());
    pending_.pop_front();
  }
}

// The event's text goes in as the argument of one function body that never changes, so the web
// process compiles that body once instead of a new script per event.
void GtkAppWindow::hand_over(const std::string& event) {
  (void)if_open([&] {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    // The text is UTF-8 without NUL: page_json_text replaces what is not UTF-8 and escapes NUL.
    g_variant_dict_insert_value(&dict, "message", g_variant_new_string(event.c_str()));
    // Held here and let go after the call: the call does not take the floating reference, and
    // each event's text would stay in this process.
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
    webkit_web_view_call_async_javascript_function(view_, kEventDeliveryBody, -1, arguments,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
  });
}

Status GtkAppWindow::evaluate_script(std::string script) {
  return if_open([&] {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

int GtkAppWindow::scale() const {
  return alive() ? gtk_widget_get_scale_factor(window_) : 1;
}

Status GtkAppWindow::show() {
  return if_open([this] { gtk_widget_show(window_); });
}

Status GtkAppWindow::hide() {
  return if_open([this] { gtk_widget_hide(window_); });
}

Status GtkAppWindow::set_focus() {
  return if_open([this] { gtk_window_present(GTK_WINDOW(window_)); });
}

Status GtkAppWindow::unminimize() {
  return if_open([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

Status GtkAppWindow::maximize() {
  return if_open([this] {
    maximize_requested_ = true;
    apply_resizable();
    gtk_window_maximize(GTK_WINDOW(window_));
  });
}

Status GtkAppWindow::center() {
  return if_open([this]() -> Status {
    GdkMonitor* m = monitor();
    if (m == nullptr) return fail("no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    int width = 0, height = 0;
    if (requested_size_) {
      width = static_cast<int>(std::lround(requested_size_->width));
      height = static_cast<int>(std::lround(requested_size_->height));
    } else {
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    }
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
    return {};
  });
}

Status GtkAppWindow::close() {
  return if_open([this] { gtk_widget_destroy(window_); });
}

Status GtkAppWindow::start_dragging() {
  return if_open([this] {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  });
}

Status GtkAppWindow::set_always_on_top(bool on) {
  return if_open([&] { gtk_window_set_keep_above(GTK_WINDOW(window_), on); });
}

Status GtkAppWindow::set_resizable(bool resizable) {
  return if_open([&] {
    resizable_ = resizable;
    apply_resizable();
  });
}

Status GtkAppWindow::set_size(PhysicalSize size) {
  const double s = scale();
  return set_logical_size({size.width / s, size.height / s});
}

Status GtkAppWindow::set_logical_size(LogicalSize size) {
  return if_open([&] {
    requested_size_ = size;
    apply_resizable();
    const int width = pixels(size.width);
    const int height = pixels(size.height);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  });
}

Status GtkAppWindow::set_min_logical_size(LogicalSize size) {
  return if_open([&] {
    min_size_ = size;
    apply_resizable();
  });
}

Status GtkAppWindow::set_position(PhysicalPosition position) {
  return if_open([&] {
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), position.x / s, position.y / s);
  });
}

Status GtkAppWindow::set_background_color(Rgba c) {
  return if_open([&]() -> Status {
    if (background_ == nullptr) {
      background_ = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                     GTK_STYLE_PROVIDER(background_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                            std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                            std::to_string(c.a / 255.0) + "); }";
    if (!gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr)) {
      return fail("invalid background colour");
    }
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
    return {};
  });
}

}  // namespace kvt
