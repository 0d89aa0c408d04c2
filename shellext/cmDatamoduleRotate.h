// The server's module: the "Rotate" menu with its three commands, and its texts. One lives in the
// server while it is initialised (Turnkit.cpp).
#pragma once

#include "shellext/ShellMenu.h"

#include <mutex>
#include <string>
#include <vector>

class TRotateModule
{
public:
    TRotateModule();

    TFactoryManager FactoryManager;
    TContextMenuHandler ContextMenu;
    TMenuItem miRotate;
    TMenuItem miRotate270;
    TMenuItem miRotate90;
    TMenuItem miRotate180;
    std::vector<std::string> LangTexts; // of LanguageKeys(), in order

    // The language chosen in Quillon's settings, from the "Languages" folder beside the program
    // that the setting "Path" names, read through the menu module. False leaves the built-in
    // English texts.
    bool LoadLanguage();
    void ApplyLanguage();
    // LoadLanguage and ApplyLanguage, once, when the menu's texts are first asked for.
    void EnsureLanguage();

    void miRotate90InvokeCommand(const std::vector<std::string>& files, std::vector<TFileFailure>& failures);
    void miRotate180InvokeCommand(const std::vector<std::string>& files, std::vector<TFileFailure>& failures);
    void miRotate270InvokeCommand(const std::vector<std::string>& files, std::vector<TFileFailure>& failures);

    TFactoryManager* FindFactoryManager() { return &FactoryManager; }

    TRotateModule(const TRotateModule&) = delete;
    TRotateModule& operator=(const TRotateModule&) = delete;

private:
    std::once_flag LanguageLoaded;
};
