#include "shell/file_picker_gtk.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <string>

namespace quorvel {

namespace {

using Answer = std::optional<std::vector<std::string>>;

struct PendingDialog {
  std::promise<Answer> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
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
  g_object_unref(dialog);
}

}  // namespace

std::optional<std::vector<std::string>> GtkFilePicker::pick_files(std::string_view title_view) {
  if (!loop_) return std::nullopt;
  // Shared with the posted task: a task dropped unrun breaks the promise instead of hanging.
  auto pending = std::make_shared<PendingDialog>();
  std::future<Answer> answer = pending->answer.get_future();
  std::string title(title_view);
  bool posted = loop_->post([pending, title] {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (!dialog) {
      pending->answer.set_value(std::nullopt);
      return;
    }
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<PendingDialog>(pending));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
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
