// The preferences: the dialog over the window, and the hidden fields it changed shown at once.
#include "mainwindow/qmMainForm.h"
#include "tools/qmPreferences.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"

#include <QAction>
#include <memory>

void TfmMain::ConnectPreferences()
{
    connect(ActPreferences, &QAction::triggered, this, &TfmMain::ActPreferencesExecute);
    ActPreferences->setEnabled(true);
}

void TfmMain::ActPreferencesExecute()
{
    const std::unique_ptr<TfmPreferences> dialog(TfmParent::Create<TfmPreferences>(this));
    dialog->exec();
}

void TfmMain::ApplyHiddenFields()
{
    if (ExifPanel)
        ExifPanel->ApplyHiddenFields();
    if (IptcPanel)
        IptcPanel->ApplyHiddenFields();
    // Stored now rather than only when the window closes: what the user saved outlives a crash.
    QString reason;
    if (!SaveHiddenFields(reason))
        ShowFileError(QString(), reason);
}
