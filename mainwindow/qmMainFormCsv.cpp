// The CSV export of the selected files. The folder watch rests while it runs: loading each file as
// the current image must not be mistaken for changes in the folder.
#include "mainwindow/qmMainForm.h"
#include "tools/qmCSVexport.h"

#include <QAction>
#include <memory>

void TfmMain::ConnectCsvExport()
{
    connect(ActExportToCSV, &QAction::triggered, this, &TfmMain::ActExportToCSVExecute);
}

void TfmMain::ActExportToCSVExecute()
{
    ConfirmPendingEdits();
    PauseFolderWatch();
    struct TResume
    {
        TfmMain* Window;
        ~TResume() { Window->ResumeFolderWatch(); }
    } resume{this};
    const std::unique_ptr<TfmExportToCSV> dialog(
        TfmParent::Create<TfmExportToCSV>(this, TCsvPanels{InfoPanel, ExifPanel, IptcPanel}));
    dialog->Files = GetSelectedFiles();
    if (!dialog->Files.isEmpty())
        dialog->exec();
}
