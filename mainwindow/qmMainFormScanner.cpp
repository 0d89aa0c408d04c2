// The scanner: the Scan action is always offered (the dialog looks for scanners each time it opens,
// so one switched on later is found), the scan goes to the folder shown when a file can be saved
// there and to the documents folder otherwise, and the scan becomes the current file.
#include "mainwindow/qmMainForm.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/Volumes.h"
#include "platform/XdgFolders.h"
#include "tools/qmTwain.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"

#include <QAction>
#include <QTabWidget>
#include <memory>

namespace {

// The folder watch's action number of an added file.
constexpr int FileAdded = 1;

bool IsWithin(const QString& folder, const QString& root)
{
    return !root.isEmpty() && (folder == root || folder.startsWith(root + u'/'));
}

// A folder a scan can be saved in: a real folder this user may write to. Not the file system's root
// (the tree's top, where the computer stands), the trash, the desktop's network places, nor a
// removable medium, which may be gone before the scan is looked at again.
bool IsScanFolder(const QString& folder)
{
    using platform::TXdgHome;
    if (folder.isEmpty() || folder == u'/' || !platform::IsWritableFolder(platform::LocalPath(folder)))
        return false;
    if (IsWithin(folder, platform::XdgHome(TXdgHome::Data) + QStringLiteral("/Trash")))
        return false;
    const QString runtime = platform::XdgHome(TXdgHome::Runtime);
    if (!runtime.isEmpty() && IsWithin(folder, runtime + QStringLiteral("/gvfs")))
        return false;
    return !platform::IsOnRemovableVolume(folder);
}

} // namespace

void TfmMain::ConnectScanner()
{
    connect(ActTwain, &QAction::triggered, this, &TfmMain::ActTwainExecute);
    ActTwain->setEnabled(true);
}

void TfmMain::ActTwainExecute()
{
    if (!IsScanFolder(FolderTree->SelectedPath()))
        FolderTree->BrowseTo(platform::ExistingDocumentsFolder());
    const std::unique_ptr<TFmTwain> dialog(TfmParent::Create<TFmTwain>(this));
    dialog->TargetFolder = FolderTree->SelectedPath();
    dialog->exec();
}

void TfmMain::ShowAcquiredFile(const QString& path)
{
    // The scan is selected in the folder list: with the search results shown, the window goes back
    // to the folder list, whose selection it then shows, as after a scan in folder mode.
    ShowFolderPage();
    state_.Current.SetPath(path);
    // The browser's selection of the new file shows it in the panels once it is listed; loading it
    // here first would make that selection look like the file shown already. The browser is told of
    // the new file itself: its folder watch may have started only after the file was written.
    Browser->ShowFile(path);
    Browser->FolderWatchNotify(this, FileAdded, path);
    if (state_.View.ViewerMode && Viewer) {
        ShowFile(path, QString());
        Viewer->ShowCurrentImage(false);
    } else {
        OpenInViewer(path);
    }
}
