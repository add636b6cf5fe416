// Native dialogs on GTK: message boxes and the folder/file chooser, modal to their window.

#include "framework/gtk/gtk_app.hpp"

namespace kvt {
namespace {

// Only the exact strings "warning" and "error" pick their own type; any other kind, the empty
// string included, gives an information box.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

}  // namespace

// Returns at once: the dialog shows without blocking, and `answer` runs later from the main loop
// when the user responds.
void GtkApp::ask(std::string_view parent, MessageDialogOptions options,
                 std::function<void(bool)> answer) {
  // An unknown or closed parent label gives a null parent, so the dialog has no transient window;
  // the message goes through "%s" so a '%' in it is never read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      gtk_window_of(parent),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(options.kind), GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  // Only OK answers true, so Cancel, Escape and closing the dialog from its frame all answer
  // false.
  if (options.with_cancel) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.value_or("Cancel").c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.value_or("Ok").c_str(),
                        GTK_RESPONSE_OK);
  // Enter activates OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Owned by the signal connection; freed with it when the dialog goes.
  auto* callback = new std::function<void(bool)>(std::move(answer));
  // The handler calls `answer` exactly once and then destroys the dialog, which ends the
  // connection and runs its destroy notify.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_OK);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      callback,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

// `options.directory` picks folder selection over opening a single file; no filters are set.
void GtkApp::choose_path(std::string_view parent, FolderDialogOptions options,
                         std::function<void(std::optional<std::string>)> answer) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.c_str(), gtk_window_of(parent),
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Sets only the folder the chooser starts in, not a preselected file.
  if (options.default_path) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), options.default_path->c_str());
  }
  using Answer = std::function<void(std::optional<std::string>)>;
  auto* callback = new Answer(std::move(answer));
  // The path stays empty unless the user accepted and GTK gives a local filename; a null name also
  // answers with nothing.
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)); name != nullptr) {
            path = name;
            g_free(name);
          }
        }
        (*static_cast<Answer*>(data))(std::move(path));
        // Drops the reference from creation once the answer is given, which releases the chooser
        // and, with it, the heap callback.
        g_object_unref(d);
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); },
      G_CONNECT_DEFAULT);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace kvt
