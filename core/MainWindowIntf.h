// What the tools and panels may ask of the main window. The main window implements this; nothing
// outside it includes the main window's own header.
#pragma once

#include <QStringList>
#include <cstdint>

// The product's web site: the status bar's link, help and home page.
inline constexpr const char* ProductWebSite = "https://quillon.norvale.org";

class TMainWindowIntf
{
public:
    virtual ~TMainWindowIntf() = default;

    // Field names that the panels, information sheets, CSV export and automatic keywords leave out.
    virtual QStringList& GetHiddenFields() = 0;
    // 0: the browser shows a folder, 1: search results.
    virtual uint8_t GetBrowserMode() const = 0;
    // The viewer is docked and shown.
    virtual bool GetViewerMode() const = 0;
    // The Exif or IPTC panel holds modified rows or has a cell editor open (the slide show stops).
    virtual bool HasPendingEdits() const = 0;
    // Panels open their cell editor when the mouse enters the grid.
    virtual bool GetAutoShowEditor() const = 0;
    virtual void SetAutoShowEditor(bool value) = 0;
    // Re-reads the viewer and histogram settings (after the preferences were saved).
    virtual void ApplyViewerSettings() = 0;
    // Re-captions the main window and every registered window.
    virtual void LocalizeAll() = 0;
    // Re-colours the main window and every registered window with the current scheme.
    virtual void ReapplyDesign() = 0;
};

// The one main window while it exists, else none.
extern TMainWindowIntf* MainWindow;
