// The XDG base folders, the one place that reads their variables.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

enum class TXdgHome
{
    Config,  // $XDG_CONFIG_HOME, default ~/.config
    Data,    // $XDG_DATA_HOME, default ~/.local/share
    Runtime, // $XDG_RUNTIME_DIR, no default
};

enum class TXdgSearch
{
    Config, // $XDG_CONFIG_DIRS, default /etc/xdg
    Data,   // $XDG_DATA_DIRS, default /usr/local/share:/usr/share
};

// The user's base folder. A variable that is unset, empty or not an absolute path is ignored, as
// the XDG base-directory rules ask, and the default is used; the runtime folder has none and is
// then empty.
QString XdgHome(TXdgHome which);

// The system folders searched after the user's one, most important first. Entries that are not
// absolute paths are ignored; when none is left, the default list is used.
QStringList XdgSearchFolders(TXdgSearch which);

// The user's documents folder by the desktop's naming (XDG_DOCUMENTS_DIR, else the home folder's
// Documents), whether or not it exists.
QString DocumentsFolder();

// The user's documents folder as the user-dirs file of the config home names it, made when missing,
// so that a dialog can start there. Home when the file names none, names home itself (its way of
// switching the folder off) or the folder cannot be made.
QString ExistingDocumentsFolder();

} // namespace platform
