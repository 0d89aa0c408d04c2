// Registration of a context-menu handler: the class entries in the registry-shaped settings file,
// and the menus of the Linux file managers (Dolphin service menu, Nautilus scripts, Nemo actions)
// whose commands call the turnkit command beside the library.
#pragma once

#include "shellext/ShellMenu.h"

#include <string>

// Writes the registration. A registration made before is removed first (the menu captions may
// have changed with the language). On failure everything written is removed again.
bool RegisterContextMenu(const TContextMenuHandler& handler, const std::string& serverPath,
                         std::string* error);
// Removes exactly what the registration wrote; a menu file changed since is left alone.
bool UnregisterContextMenu(const TContextMenuHandler& handler, std::string* error);
