#include "shell/file_picker_gtk.hpp"

#include <future>
#include <memory>
#include <string>

namespace quorvel {

namespace {

using Answer = std::optional<std::vector<std::string>>;

struct PendingDialog {
  std::promise<Answer> answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingDialog>> holder(static_cast<std::shared_ptr<PendingDialog>*>(data));
  auto& pending = *holder;
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<const char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  pending->answer.set_value(std::move(paths));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

GtkFilePicker::GtkFilePicker(std::shared_ptr<EventLoop> loop, GtkWindow* parent)
    : loop_(std::move(loop)), parent_(parent) {
  if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

GtkFilePicker::~GtkFilePicker() {
  if (parent_) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

std::optional<std::vector<std::string>> GtkFilePicker::pick_files(std::string_view title_view) {
  if (!loop_) return std::nullopt;
  // Shared with the posted task: a task dropped unrun breaks the promise instead of hanging.
  auto pending = std::make_shared<PendingDialog>();
  std::future<Answer> answer = pending->answer.get_future();
  std::string title(title_view);
  bool posted = loop_->post([this, pending, title] {
    // GTK's own dialog rather than GtkFileChooserNative, which keeps its window to itself: the
    // dialog must be a window of the notch (its transient) and kept above others, or the notch,
    // kept above every window, hides it under the open panel. Window managers keep a transient
    // above its parent in its parent's layer (metacity, fluxbox, icewm), or put a window kept above
    // others beside docks (openbox) or above them (xfwm4, fluxbox).
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (!dialog) {
      pending->answer.set_value(std::nullopt);
      return;
    }
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<PendingDialog>(pending));
    gtk_window_present(GTK_WINDOW(dialog));
  });
  pending.reset();
  if (!posted) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace quorvel
