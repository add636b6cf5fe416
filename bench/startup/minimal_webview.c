/* The smallest WebKitGTK program the start-up benchmark compares the real one with: one
 * window, one web view, a tiny page served from a custom scheme (as the real program serves
 * its page), and with --automation the hooks WebKitWebDriver needs to drive that view. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Served for every request of the minimal scheme, whatever its path; lengths are sizeof kPage - 1,
   so the array's closing NUL never reaches the page. */
static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title></head>"
    "<body><p>minimal</p></body></html>";

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  /* The stream reads kPage in place, and the NULL destroy function leaves the static array alone. */
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

/* Each session the driver starts gets the view made in main instead of a new one, so the driver
   works on the page the window shows. */
static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer view) {
  (void)context;
  /* The name the automation session reports for this program. */
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "minimal_webview");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

int main(int argc, char** argv) {
  gboolean automation = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
  }
  gtk_init(&argc, &argv);

  /* A context of its own, so the scheme and the automation permission below apply to this one
     view. */
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "minimal", on_scheme_request, NULL, NULL);
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "is-controlled-by-automation", automation, NULL));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    /* Only with --automation does the context accept a driver and pass each new session to
       on_automation_started. */
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1500, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  /* Closing the window stops gtk_main, after which the context is released. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, "minimal://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
