// The main window's display state that the parts below it read: the hidden fields, whether an editor
// opens under the mouse, the browser's list and viewer mode. The window owns it and keeps it current;
// the panels, the browser and the data module hold a non-owning view set once by the window, so that
// they never call up into it. Without a view they act as with the defaults.
#pragma once

#include <QStringList>
#include <cstdint>

struct TViewState
{
    QStringList HiddenFields;
    bool AutoShowEditor = false;
    uint8_t BrowserMode = 0; // 0 the folder list, 1 the result list, 2 and up the others
    bool ViewerMode = false;
};
