// Saving the panels' edits into files, the batch protocol every loop over selected files runs under,
// and the backup and restore of a file's metadata.
#include "core/MesssagDlg.h"
#include "core/MultiLang.h"
#include "core/qmGougeForm.h"
#include "mainwindow/qmMainForm.h"
#include "widgets/OfficeStatusBar.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

// Status-bar panel of the batch progress.
constexpr int ProgressPanel = 1;

} // namespace

// ---- The batch protocol ----

TfmGouge* TfmMain::CreateWaitForm()
{
    auto* form = TfmParent::Create<TfmGouge>(this);
    const QRect area = geometry();
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    return form;
}

void TfmMain::SetWaitFormMax(int n, TfmGouge* form)
{
    if (form)
        form->GaugeProgress->setMaximum(n);
}

void TfmMain::StepWaitForm(TfmGouge* form, bool processMessages)
{
    // The Cancel click waits in the queue until here.
    if (processMessages)
        QCoreApplication::processEvents();
    if (!form)
        return;
    form->GaugeProgress->setValue(form->GaugeProgress->value() + 1);
    form->lbCaption->repaint();
}

void TfmMain::ShowWaitForm(TfmGouge* form)
{
    if (!form)
        return;
    if (!form->isVisible()) {
        form->setAttribute(Qt::WA_ShowWithoutActivating);
        form->show();
        form->repaint();
    }
    QCoreApplication::processEvents();
}

void TfmMain::SetStatusProgress(int percent)
{
    // Each tenth at most: repainting the bar for every file of a long batch costs more than the file.
    if (percent == 0 || percent % 10 != 0 || percent == StatusBar->Progress(ProgressPanel))
        return;
    StatusBar->SetProgress(ProgressPanel, percent);
    StatusBar->repaint();
}

void TfmMain::ResetStatusProgress()
{
    StatusBar->SetProgress(ProgressPanel, -1);
}

void TfmMain::ShowFileError(const QString& path, const QString& reason)
{
    QString text = LangObj->Translate(QStringLiteral("mess_error"));
    if (!path.isEmpty())
        text += QStringLiteral("\n\n") + path;
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    ShowMsgDlg(text, MsgKindError, MsgBtnOk);
}
