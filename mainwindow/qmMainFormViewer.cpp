// Viewer mode: the viewer docked in place of the browser, showing the current file large, and
// stepping through the active list.
#include "core/BusyCursor.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"

#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>

void TfmMain::SetViewer(TViewerIntf* viewer)
{
    if (Viewer || !viewer)
        return;
    Viewer = viewer;
    viewer->setParent(this);
    viewer->hide();
    // The viewer shows the current image right after the step returns, so the step runs at once.
    connect(viewer, &TViewerIntf::OnStep, this, &TfmMain::ViewerStep, Qt::DirectConnection);
    connect(viewer, &TViewerIntf::OnClose, this, &TfmMain::LeaveViewerMode);
    ApplyViewerSettings();
}

void TfmMain::SetViewerMode(bool on)
{
    if (on == ViewerMode || (on && !Viewer))
        return;
    auto* area = static_cast<QStackedLayout*>(plBrowserArea->layout());
    if (on) {
        const TBusyCursor busy;
        // Showing the file again re-reads the panels: edits still pending there are asked about
        // first instead of being dropped.
        ConfirmPendingEdits();
        ViewerMode = true;
        Browser->hide();
        Viewer->hide();
        ShowFile(CurrentPath, QString());
        Viewer->PlaceNavBar(AdvNavBar);
        Viewer->DockInto(plBrowserArea);
        area->addWidget(Viewer);
        area->setCurrentWidget(Viewer);
        Viewer->show();
        Viewer->ShowCurrentImage(true);
        return;
    }
    ViewerMode = false;
    if (Viewer) {
        Viewer->StopSlideShow();
        area->removeWidget(Viewer);
        Viewer->hide();
        Viewer->setParent(this);
    }
    if (AdvNavBar->parentWidget() != SpRigth) {
        const int total = SpRigth->width();
        SpRigth->addWidget(AdvNavBar);
        SpRigth->setSizes({qMax(1, total - infoTreeSize_), infoTreeSize_});
    }
    AdvNavBar->show();
    area->setCurrentWidget(Browser);
    Browser->show();
}

void TfmMain::OpenInViewer(const QString& path)
{
    if (!Viewer)
        return;
    CurrentPath = path;
    SetViewerMode(true);
}

void TfmMain::LeaveViewerMode()
{
    if (ViewerMode)
        SetViewerMode(false);
}

void TfmMain::ViewerStep(int direction, bool* moved)
{
    ConfirmPendingEdits();
    Browser->Step(direction, true);
    // The viewer copies the current image as soon as this returns: the selection change that
    // normally waits for its burst to settle is handled now.
    if (selectionTimer_->isActive())
        SelectionChanged(pendingNode_);
    if (moved)
        *moved = Viewer && Viewer->CurrentFile() != Browser->FirstSelectedPath();
}

bool TfmMain::HasPendingEdits() const
{
    return HasModifiedRows() || (ExifPanel && ExifPanel->StrGrid->IsEditing()) ||
           (IptcPanel && IptcPanel->StrGrid->IsEditing());
}
