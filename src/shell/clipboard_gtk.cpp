/*
 * Reads and writes plain text on GTK's CLIPBOARD selection, giving nullopt or false when no
 * clipboard can be had.
 */
#include "shell/clipboard_gtk.hpp"

#include <gtk/gtk.h>

namespace quorvel {

// Also gives nullopt when the owner offers no text; GTK's string is copied, then freed.
std::optional<std::string> GtkClipboardPort::read_text() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::nullopt;
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

bool GtkClipboardPort::write_text(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  // The explicit length lets a string_view without a terminator be written.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Let a clipboard manager keep the text after the program exits.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

}  // namespace quorvel
