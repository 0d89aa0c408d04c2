// The scanner: the Scan action is offered once a scanner is found (the list is made on a worker at
// start, as a network scanner may take seconds to answer), and a scan saved into the folder shown
// becomes the current file.
#include "mainwindow/qmMainForm.h"
#include "platform/ScannerJobs.h"
#include "tools/qmTwain.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"

#include <QAction>
#include <memory>

namespace {

// The folder watch's action number of an added file.
constexpr int FileAdded = 1;

} // namespace

void TfmMain::ConnectScanner()
{
    connect(ActTwain, &QAction::triggered, this, &TfmMain::ActTwainExecute);
    auto* list = new platform::TScannerListJob(this);
    connect(list, &platform::TScannerListJob::Finished, this,
            [this, list] { ActTwain->setEnabled(!list->Devices.empty()); });
    list->Start();
}

void TfmMain::ActTwainExecute()
{
    const std::unique_ptr<TFmTwain> dialog(TfmParent::Create<TFmTwain>(this));
    dialog->TargetFolder = FolderTree->SelectedPath();
    dialog->exec();
}

void TfmMain::ShowAcquiredFile(const QString& path)
{
    setWindowTitle(path);
    CurrentPath = path;
    // The browser's selection of the new file shows it in the panels once it is listed; loading it
    // here first would make that selection look like the file shown already. The browser is told of
    // the new file itself: its folder watch may have started only after the file was written.
    Browser->ShowFile(path);
    Browser->FolderWatchNotify(this, FileAdded, path);
    if (ViewerMode && Viewer) {
        ShowFile(path, QString());
        Viewer->ShowCurrentImage(false);
    } else {
        OpenInViewer(path);
    }
}
