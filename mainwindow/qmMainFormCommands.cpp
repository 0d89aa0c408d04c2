// The receiving side of the command channel: a second start of Quillon hands its file over, and this
// window comes to the front and goes to that file.
#include "core/EventWaitThread.h"
#include "core/qmProgram.h"
#include "mainwindow/qmMainForm.h"
#include "platform/CommandChannel.h"
#include "platform/FileOps.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The path of a "v" command when it names an existing file that Qt can address; empty otherwise.
// The sender is of this user, but any program of this user can send, so the path is checked here.
QString ExistingLocalFile(const std::string& bytes)
{
    if (bytes.empty() || bytes.front() != '/' || bytes.find('\0') != std::string::npos ||
        !platform::IsRegularFile(bytes))
        return {};
    const QByteArray raw(bytes.data(), qsizetype(bytes.size()));
    const QString path = QFile::decodeName(raw);
    // A name that is not in the file-name encoding would reach another file, or none, through Qt.
    if (QFile::encodeName(path) != raw)
        return {};
    return path;
}

} // namespace

void TfmMain::customEvent(QEvent* event)
{
    if (event->type() == WM_FILECOMMAND)
        WMFileCommand();
    else
        QMainWindow::customEvent(event);
}

void TfmMain::WMFileCommand()
{
    RestoreApplication();
    // The doorbell coalesces quick arrivals: every queued command is read now.
    for (std::string text = ReadFileCommand(); !text.empty(); text = ReadFileCommand()) {
        if (text.front() != 'v')
            continue;
        const QString path = ExistingLocalFile(text.substr(1));
        if (path.isEmpty())
            continue;
        if (FolderTree)
            FolderTree->BrowseTo(QFileInfo(path).absolutePath());
        if (Browser)
            Browser->ShowFile(path);
    }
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
