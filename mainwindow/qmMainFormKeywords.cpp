// The keyword tools of the ribbon: the keyword translation and the automatic keywords. Both write the
// selected files themselves through the save service; the window keeps its current file and shows
// what that file holds afterwards.
#include "core/SaveService.h"
#include "mainwindow/qmMainForm.h"
#include "tools/KeywordEdit.h"
#include "tools/qmAutoKeyWords.h"
#include "tools/qmKeyWordsTrans.h"

#include <QAction>
#include <QScopeGuard>
#include <memory>

namespace {

// Shows form modally with the folder watch paused: the tool's own writes are no changes by others.
template <class TForm> void RunKeywordTool(TfmMain& window)
{
    window.ConfirmPendingEdits();
    window.PauseFolderWatch();
    const auto resume = qScopeGuard([&window] { window.ResumeFolderWatch(); });
    const std::unique_ptr<TForm> form(TfmParent::Create<TForm>(&window));
    form->Backups = &window.Backups();
    form->exec();
    if (form->LastRun.Done == 0)
        return;
    // The record of the current file was read before the tool wrote it. Reading it again is no
    // access by the user: its times stay as the tool left them.
    if (!window.GetCurrentPath().isEmpty()) {
        const TKeptStamp stamp(window.GetCurrentPath());
        window.LoadFile(window.GetCurrentPath());
    }
    window.RefreshFrames();
}

} // namespace

void TfmMain::ConnectKeywordTools()
{
    connect(ActKeywordTrans, &QAction::triggered, this, &TfmMain::ActKeywordTransExecute);
    connect(ActAutoKeywords, &QAction::triggered, this, &TfmMain::ActAutoKeywordsExecute);
}

void TfmMain::ActKeywordTransExecute()
{
    RunKeywordTool<TfmKeyWordTrans>(*this);
}

void TfmMain::ActAutoKeywordsExecute()
{
    RunKeywordTool<TfmAutoKeywords>(*this);
}
