// The keyword tools of the ribbon: the keyword translation and the automatic keywords. Both write the
// selected files themselves through save jobs; the window keeps its current file and shows
// what that file holds afterwards.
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
    // The record of the current file was read before the tool wrote it: it is read again before the
    // file's times go back, so that the reload is no access by the user.
    form->AfterWrite = [&window](const TSaveOutcome& outcome) {
        if (!window.GetCurrentPath().isEmpty() && outcome.Path == window.GetCurrentPath())
            window.LoadFile(window.GetCurrentPath());
    };
    form->exec();
    if (form->LastRun.Done > 0)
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
