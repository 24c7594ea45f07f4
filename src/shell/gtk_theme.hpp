#pragma once
// The GTK side of the page's look.

namespace quorvel {

// Every look of the page is dark, so the widgets GTK draws for it (a list box's popup menu) take the
// desktop theme's dark variant. Main thread, after GTK is initialised.
void prefer_dark_theme();

}  // namespace quorvel
