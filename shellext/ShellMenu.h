// The context-menu machinery of the server: the menu definition, the factory manager that
// serves class factories for it and registers it, and the COM objects the shell talks to.
#pragma once

#include "shellext/TurnkitCom.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// A file the command could not handle, and why.
struct TFileFailure
{
    std::string Path;
    std::string Reason;
};

struct TMenuItem
{
    using TInvoke =
        std::function<void(const std::vector<std::string>& files, std::vector<TFileFailure>& failures)>;

    std::string Caption; // UTF-8
    std::string Description;
    int ImageIndex = -1; // into the icon list of the menu; -1 for none
    std::string Verb;    // empty for a submenu
    TInvoke OnInvoke;
    std::vector<TMenuItem*> Items; // a submenu's items, not owned
};

// One context-menu handler: its class, how it is registered, and its menu.
struct TContextMenuHandler
{
    GUID Clsid{};
    std::string Description;              // registered as the class's name
    std::vector<std::string> FileClasses; // ".jpg", ...
    bool ShowInStartButton = true;
    std::vector<TMenuItem*> Items; // top-level items, not owned
    // Called before the captions or descriptions are read: the menu's texts are loaded only when
    // someone asks for them, which a rotation by verb never does.
    std::function<void()> LoadTexts;

    // The items that carry a command, in menu order; their index is the command offset.
    std::vector<TMenuItem*> Commands() const;
};

class TFactoryManager
{
public:
    std::vector<const TContextMenuHandler*> Handlers;

    // A new class factory for clsid, with one reference for the caller; null when no handler has
    // that class.
    IClassFactory* ClassFactory(REFCLSID clsid) const;
    // Registers (or removes) every handler for the server library at serverPath, through the menu
    // module.
    bool RegisterAll(const std::string& serverPath, std::string* error) const;
    bool UnregisterAll(std::string* error) const;
};

// Live COM objects and server locks; the server may be unloaded when it is 0.
long LiveObjectCount();
