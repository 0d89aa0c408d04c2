// The CSV export of the selected files. The folder watch rests while it runs. The export reads each
// file into a record of its own: pending edits of the file shown stay pending.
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
    PauseFolderWatch();
    struct TResume
    {
        TfmMain* Window;
        ~TResume() { Window->ResumeFolderWatch(); }
    } resume{this};
    const std::unique_ptr<TfmExportToCSV> dialog(TfmParent::Create<TfmExportToCSV>(this));
    dialog->Files = GetSelectedFiles();
    if (!dialog->Files.isEmpty())
        dialog->exec();
}
