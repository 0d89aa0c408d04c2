// Viewer mode: the viewer docked in place of the browser, showing the current file large, and
// stepping through the active list.
#include "core/BusyCursor.h"
#include "mainwindow/SelectionNotice.h"
#include "mainwindow/qmMainForm.h"
#include "tools/qmViewer.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"

#include <QAction>
#include <QSplitter>
#include <QStackedLayout>

void TfmMain::CreateViewer()
{
    SetViewer(new TfmViewer);
    connect(ActShowNavigator, &QAction::triggered, this, &TfmMain::ActShowNavigatorExecute);
}

void TfmMain::SetViewer(TViewerIntf* viewer)
{
    if (!viewer || viewer == Viewer)
        return;
    // A viewer handed over later replaces the one the window made.
    if (Viewer) {
        SetViewerMode(false);
        delete Viewer;
    }
    Viewer = viewer;
    viewer->setParent(this);
    viewer->hide();
    // The viewer shows the current image right after the step returns, so the step runs at once.
    connect(viewer, &TViewerIntf::OnStep, this, &TfmMain::ViewerStep, Qt::DirectConnection);
    connect(viewer, &TViewerIntf::OnClose, this, &TfmMain::LeaveViewerMode);
    connect(viewer, &TViewerIntf::OnNavigatorClick, ActShowNavigator, &QAction::trigger);
    connect(viewer, &TViewerIntf::OnFileDeleted, this, &TfmMain::RemoveResultItem);
    // In viewer mode the histogram is the whole picture's.
    connect(viewer, &TViewerIntf::FullImageShown, this, [this, viewer](const QString& path) {
        if (viewer == Viewer)
            InfoPanel->WholePictureShown(path, viewer->WholePicture());
    });
    connect(viewer, &TViewerIntf::PictureRefused, this,
            [this, viewer](const QString& path, const QString& reason) {
                if (viewer == Viewer)
                    InfoPanel->PictureRefused(path, reason);
            });
    // The slide show asks before each step; the answer must be there when the emit returns.
    connect(
        viewer, &TViewerIntf::OnAskPendingEdits, this,
        [this](bool* pending) { *pending = HasPendingEdits(); }, Qt::DirectConnection);
    ActShowNavigator->setEnabled(true);
    ApplyViewerSettings();
}

void TfmMain::ActShowNavigatorExecute()
{
    if (!Viewer)
        return;
    const bool shown = Viewer->NavigatorShown();
    Viewer->HideNavigator();
    Viewer->ShowNavigator(!shown);
}

void TfmMain::RemoveResultItem(const QString& path)
{
    if (state_.View.BrowserMode != 1)
        return;
    Browser->RemoveResultItem(path);
}

void TfmMain::SetViewerMode(bool on)
{
    if (on == state_.View.ViewerMode || (on && !Viewer))
        return;
    auto* area = static_cast<QStackedLayout*>(plBrowserArea->layout());
    if (on) {
        const TBusyCursor busy;
        // Showing the file again re-reads the panels: edits still pending there are asked about
        // first instead of being dropped.
        ConfirmPendingEdits();
        state_.View.ViewerMode = true;
        Browser->hide();
        Viewer->hide();
        ShowFile(state_.Current.Path(), QString());
        Viewer->PlaceNavBar(AdvNavBar);
        Viewer->DockInto(plBrowserArea);
        area->addWidget(Viewer);
        area->setCurrentWidget(Viewer);
        Viewer->show();
        Viewer->ShowCurrentImage(true);
        return;
    }
    state_.View.ViewerMode = false;
    if (Viewer) {
        Viewer->StopSlideShow();
        area->removeWidget(Viewer);
        Viewer->hide();
        Viewer->setParent(this);
    }
    if (AdvNavBar->parentWidget() != SpRigth) {
        const int total = SpRigth->width();
        SpRigth->addWidget(AdvNavBar);
        SpRigth->setSizes({qMax(1, total - state_.InfoTreeSize), state_.InfoTreeSize});
    }
    AdvNavBar->show();
    area->setCurrentWidget(Browser);
    Browser->show();
}

void TfmMain::OpenInViewer(const QString& path)
{
    if (!Viewer)
        return;
    state_.Current.SetPath(path);
    SetViewerMode(true);
}

void TfmMain::LeaveViewerMode()
{
    if (state_.View.ViewerMode)
        SetViewerMode(false);
}

void TfmMain::ViewerStep(int direction, bool* moved)
{
    ConfirmPendingEdits();
    Browser->Step(direction, true);
    // The viewer copies the current image as soon as this returns: the selection change that
    // normally waits for its burst to settle is handled now.
    selectionNotice_->Flush();
    if (moved)
        *moved = Viewer && Viewer->CurrentFile() != Browser->FirstSelectedPath();
}

bool TfmMain::HasPendingEdits() const
{
    return HasModifiedRows() || (ExifPanel && ExifPanel->StrGrid->IsEditing()) ||
           (IptcPanel && IptcPanel->StrGrid->IsEditing());
}
