// The main window as the panels see it: hidden fields they read, and the other operations of the
// interface doing nothing.
#pragma once

#include "core/MainWindowIntf.h"

class FakeMainWindow : public TMainWindowIntf
{
public:
    // Returns a reference to Hidden, not a copy, so a test can fill Hidden before a panel reads
    // it, and anything the panel writes into the list stays in Hidden.
    QStringList& GetHiddenFields() override { return Hidden; }
    uint8_t GetBrowserMode() const override { return 0; }
    bool GetViewerMode() const override { return false; }
    bool GetAutoShowEditor() const override { return false; }
    void SetAutoShowEditor(bool) override {}
    void ApplyViewerSettings() override {}
    void LocalizeAll() override {}
    void ReapplyDesign() override {}
    // No wait form is made, so the wait-form calls below receive null here and ignore their
    // arguments.
    TfmGouge* CreateWaitForm() override { return nullptr; }
    void SetWaitFormMax(int, TfmGouge*) override {}
    void StepWaitForm(TfmGouge*, bool) override {}
    void ShowWaitForm(TfmGouge*) override {}
    void SetStatusProgress(int) override {}
    void ResetStatusProgress() override {}
    void ShowFileError(const QString&, const QString&) override {}
    void PauseFolderWatch() override {}
    void ResumeFolderWatch() override {}
    // Both backups report success without writing anything, so callers carry on as if they had
    // been made.
    bool BackupMetadata(const QString&) override { return true; }
    bool BackupMetadataOnce(const QString&) override { return true; }

    QStringList Hidden;
};
