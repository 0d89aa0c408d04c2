// The operations of the main window that panels, the browser and the data module ask for, with
// answers a test sets. The test points MainWindow at it while it runs.
#pragma once

#include "core/MainWindowIntf.h"

namespace testsupport {

class TFakeMainWindow : public TMainWindowIntf
{
public:
    QStringList& GetHiddenFields() override { return Hidden; }
    bool GetViewerMode() const override { return false; }
    bool GetAutoShowEditor() const override { return false; }
    void SetAutoShowEditor(bool) override {}
    void ApplyViewerSettings() override {}
    void LocalizeAll() override {}
    void ReapplyDesign() override {}
    void PauseFolderWatch() override {}
    void ResumeFolderWatch() override {}
    bool BackupMetadata(const QString&) override { return false; }
    QStringList GetSelectedFiles() const override { return {}; }
    QString GetFocusedPath() const override { return {}; }
    QString GetCurrentPath() const override { return {}; }
    // Nothing is loaded: a test makes the current image itself.
    bool LoadFile(const QString&) override { return false; }
    // The files the scanner dialog made current, in order.
    void ShowAcquiredFile(const QString& path) override { Acquired.append(path); }
    void ApplyHiddenFields() override { ++HiddenFieldsApplied; }
    void DeactivateLists() override { ListEvents.append(QStringLiteral("deactivate")); }
    void ActivateLists() override { ListEvents.append(QStringLiteral("activate")); }

    QStringList Hidden;
    QStringList Acquired;
    int HiddenFieldsApplied = 0;
    QStringList ListEvents;
};

} // namespace testsupport
