// The receiving side of the command channel: a second start of Quillon hands its file over, and this
// window comes to the front and goes to that file.
#include "core/EventWaitThread.h"
#include "core/MesssagDlg.h"
#include "core/qmProgram.h"
#include "mainwindow/qmMainForm.h"
#include "platform/CommandChannel.h"
#include "platform/FileOps.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>

namespace {

// The path of a "v" command when it is an absolute path that Qt can address; empty otherwise.
// The sender is of this user, but any program of this user can send, so the path is checked here.
QString LocalPathOf(const std::string& bytes)
{
    if (bytes.empty() || bytes.front() != '/' || bytes.find('\0') != std::string::npos)
        return {};
    const QByteArray raw(bytes.data(), qsizetype(bytes.size()));
    const QString path = QFile::decodeName(raw);
    // A name that is not in the file-name encoding would reach another file, or none, through Qt.
    if (QFile::encodeName(path) != raw)
        return {};
    return path;
}

// A path as the box shows it: control characters (a line break in a name) as visible marks.
QString Shown(const QString& path)
{
    QString shown = path;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

// Tells that files asked for cannot be shown, one "path: reason" line each.
void ReportNotShown(const QStringList& lines)
{
    const QString text = LangTextOr("mess_cannot_show", "The file cannot be shown:") +
                         QStringLiteral("\n\n") + lines.join(u'\n');
    ShowMsgDlg(text, MsgKindWarning, MsgBtnOk);
}

} // namespace

void TfmMain::customEvent(QEvent* event)
{
    if (event->type() == WM_FILECOMMAND)
        WMFileCommand();
    else
        QMainWindow::customEvent(event);
}

void TfmMain::ConnectFileCommands()
{
    // A file asked for (a second start's, the start's own, a scan) that went before its folder was
    // listed is reported instead of being waited for.
    // Queued: the box waits until the browser is through with the listing that found it gone.
    // Never a box over a batch: told once it has ended.
    connect(
        Browser, &TFrBrowser::ShowFileFailed, this,
        [this](const QString& path, const QString& reason) {
            AfterBatch(this,
                       [line = Shown(path) + QStringLiteral(": ") + reason] { ReportNotShown({line}); });
        },
        Qt::QueuedConnection);
}

void TfmMain::WMFileCommand()
{
    // A hand-over during a batch waits in the channel: the folder shown does not change, nor does a
    // box come, under the batch. It is shown once the batch has ended and settled.
    if (BatchRunning())
        return AfterBatch(this, [this] { WMFileCommand(); });
    RestoreApplication();
    // The doorbell coalesces quick arrivals: every queued command is read now, and what could not
    // be shown is told once, after the window came to the front.
    QStringList notShown;
    for (std::string text = ReadFileCommand(); !text.empty(); text = ReadFileCommand()) {
        if (text.front() != 'v')
            continue;
        const QString path = LocalPathOf(text.substr(1));
        if (path.isEmpty())
            continue;
        QString reason;
        if (!IsShowableFile(path, reason)) {
            notShown.append(Shown(path) + QStringLiteral(": ") + reason);
            continue;
        }
        // Its folder may go between the look and the browse.
        if (FolderTree && !FolderTree->BrowseTo(QFileInfo(path).absolutePath()) &&
            !IsShowableFile(path, reason)) {
            notShown.append(Shown(path) + QStringLiteral(": ") + reason);
            continue;
        }
        // The file is selected in the folder list, which must be the list in front.
        ShowFolderPage();
        if (Browser)
            Browser->ShowFile(path);
    }
    if (!notShown.isEmpty())
        ReportNotShown(notShown);
}

std::string TfmMain::ReadFileCommand()
{
    if (!CommandMailslot)
        return {};
    return CommandMailslot->ReadMessage().value_or(std::string());
}

void TfmMain::RestoreApplication()
{
    // Window managers refuse to hand the focus to a window that merely asks; a minimised window is
    // restored and the window raised, which they do honour.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}
