// Prints the text on the session's clipboard (the CLIPBOARD selection, what Ctrl+V pastes), as
// its owner gives it; ends with status 1 when there is none.
//
//   clipboard_text

#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == NULL) return 1;
  fputs(text, stdout);
  g_free(text);
  return 0;
}
