// The main window's information-sheet actions: each opens the sheets' dialog over the selected files.
#include "mainwindow/qmMainForm.h"
#include "tools/qmPrintInfo.h"

#include <QAction>
#include <memory>

void TfmMain::ConnectPrintInfo()
{
    connect(ActPrintInfo, &QAction::triggered, this, &TfmMain::ActPrintInfoExecute);
    connect(ActExportToExel, &QAction::triggered, this, &TfmMain::ActExportToExelExecute);
    connect(ActExportToWord, &QAction::triggered, this, &TfmMain::ActExportToWordExecute);
}

void TfmMain::ActPrintInfoExecute()
{
    ShowPrintInfo(TfmPrintInfo::ModePrint);
}

void TfmMain::ActExportToExelExecute()
{
    ShowPrintInfo(TfmPrintInfo::ModeSpreadsheet);
}

void TfmMain::ActExportToWordExecute()
{
    ShowPrintInfo(TfmPrintInfo::ModeRichText);
}

// All three actions open the same dialog on the selected files; the mode picks printing,
// spreadsheet or rich-text output, and the dialog is deleted once exec returns.
void TfmMain::ShowPrintInfo(uint8_t mode)
{
    const std::unique_ptr<TfmPrintInfo> dialog(TfmParent::Create<TfmPrintInfo>(this));
    dialog->Files = GetSelectedFiles();
    dialog->SetMode(mode);
    dialog->exec();
}
