#pragma once
// The shelf's GTK ports of a Shell: clipboard, files dropped on the notch, drag-out and the file
// chooser. Main thread, after the Shell is created.
#include "app/ports.hpp"
#include "shell/shell.hpp"

namespace quorvel {

void attach_shelf_ports(const Shell& shell, Ports& ports);

}  // namespace quorvel
