// The part of Turnkit that needs Qt: Quillon's settings and language readers for the menu texts,
// and the registration with the file managers' menus. It is a library of its own beside the server,
// loaded only when menu texts or the registration are asked for, so that a rotation by verb never
// loads Qt. Both libraries are built by one compiler, so C++ types may cross.
#pragma once

#include "shellext/ShellMenu.h"

#include <span>
#include <string>
#include <vector>

struct TMenuModule
{
    // The texts of keys in the language chosen in Quillon's settings, from the "Languages" folder
    // beside the program that the setting "Path" names (a key without a value gives the key). False,
    // texts untouched, when no language could be selected.
    bool (*LoadMenuTexts)(std::span<const char* const> keys, std::vector<std::string>& texts);
    bool (*Register)(const TContextMenuHandler& handler, const std::string& serverPath, std::string* error);
    bool (*Unregister)(const TContextMenuHandler& handler, std::string* error);
};

inline constexpr char MenuModuleFileName[] = "libturnkitmenu.so";
inline constexpr char MenuModuleEntryName[] = "TurnkitMenuModule";
extern "C" {
using TurnkitMenuModuleFunc = const TMenuModule* (*)();
}

// In the server: the module beside the server library, loaded at the first call and kept for the
// process (it brings Qt, which is not made to be unloaded). Null when it cannot be loaded; error,
// when given, says why.
const TMenuModule* MenuModule(std::string* error = nullptr);

// In the server: the path of the server library itself.
std::string ServerLibraryPath();
