#include "core/qmProgram.h"

#include "core/EventWaitThread.h"
#include "core/qmDm.h"
#include "base/qmIniRegistry.h"
#include "imaging/FormatRegistry.h"
#include "platform/CommandChannel.h"
#include "platform/FileOps.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

platform::TCommandMailslot* CommandMailslot = nullptr;
platform::TCommandEvent* CommandEvent = nullptr;

namespace {

// The last safety net: an exception must never unwind through Qt's event dispatch.
class TQuillonApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& error) {
            ShowApplicationError(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowApplicationError(QStringLiteral("Unknown error"));
        }
        return false;
    }
};

// Hands the main window's close event to the window itself and, once the window accepted it, ends the
// message loop. The answer is looked at right there: a question asked on the way (save the changes?)
// runs its own message loop, so nothing queued can tell a refused close from one still under way.
class TCloseWatch : public QObject
{
public:
    TCloseWatch(QWidget* window, std::function<void()> closed)
        : QObject(window), window_(window), closed_(std::move(closed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != window_ || e->type() != QEvent::Close || delivering_)
            return false;
        delivering_ = true;
        static_cast<QObject*>(window_)->event(e);
        delivering_ = false;
        if (e->isAccepted())
            closed_();
        // Delivered: Qt hides the window when the event stays accepted.
        return true;
    }

private:
    QWidget* window_;
    std::function<void()> closed_;
    bool delivering_ = false;
};

std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

} // namespace

void WatchMainWindowClose(QWidget* window, std::function<void()> closed)
{
    new TCloseWatch(window, std::move(closed));
}

void ShowApplicationError(const QString& message)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(),
                    QStringLiteral("Application error:\r\n\r\n") + message, QMessageBox::Ok);
    box.exec();
}

bool IsImageArgument(const std::string& argument)
{
    const std::string ext = ExtensionOf(argument);
    return !ext.empty() && TFormatRegistry::Instance().CanReadExtension(QString::fromLocal8Bit(ext));
}

std::string FileCommandFor(const std::string& argument)
{
    if (!platform::IsRegularFile(argument))
        return "s";
    // The running instance has another working folder: a relative path must not reach it as such.
    if (argument.front() == '/')
        return "v" + argument;
    const std::string cwd = platform::WorkingFolder();
    if (cwd.empty())
        return "s";
    return "v" + cwd + (cwd.back() == '/' ? "" : "/") + argument;
}

int RunApplication(int& argc, char** argv, const TMainWindowFactory& createMainWindow)
{
    TQuillonApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillon"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Nothing else tells Turnkit where the program and its language files are; a moved or
    // rebuilt program is found again at its next start.
    TRegestrySettings().WriteProgramPath(QCoreApplication::applicationFilePath());

    // A start that cannot go on (its message shown) tells its caller so.
    int code = StartFailedCode;
    DM = new TDM;
    if (DM->Connected && !DM->TerminateRequested) {
        code = 0;
        std::unique_ptr<QWidget> window(createMainWindow());
        if (window) {
            WatchMainWindowClose(window.get(), [] { QCoreApplication::quit(); });
            window->show();
            // Started once the window is shown: commands that came meanwhile wait in the channel.
            TEventWaitThread::Start(window.get());
            code = app.exec();
        }
        // The thread hands messages to the window: it goes first.
        TEventWaitThread::StopAndWait();
        window.reset();
    }
    TEventWaitThread::StopAndWait();
    delete DM;
    DM = nullptr;
    return code;
}

int ProgramMain(int argc, char** argv, const TMainWindowFactory& createMainWindow)
{
    platform::TChannelOpen opened = platform::TChannelOpen::Failed;
    std::string error;
    std::unique_ptr<platform::TCommandMailslot> mailslot = platform::TCommandMailslot::Create(opened, &error);
    const bool hasImage = argc > 1 && IsImageArgument(argv[1]);

    if (!mailslot) {
        if (opened == platform::TChannelOpen::Failed)
            std::fprintf(stderr, "Quillon: no command channel (%s); this window runs on its own\n",
                         error.c_str());
        if (!hasImage)
            return RunApplication(argc, argv, createMainWindow);
        // The instance that runs shows the file.
        if (opened == platform::TChannelOpen::AlreadyExists) {
            if (platform::SendCommand(FileCommandFor(argv[1])))
                return 0;
            std::fprintf(stderr, "Quillon: the running window did not take the file; opening it here\n");
        }
        // Nobody could be handed the file: it is shown here rather than dropped.
        return RunApplication(argc, argv, createMainWindow);
    }

    auto event = std::make_unique<platform::TCommandEvent>(*mailslot);
    CommandMailslot = mailslot.get();
    CommandEvent = event.get();
    const int code = RunApplication(argc, argv, createMainWindow);
    TEventWaitThread::StopAndWait();
    CommandEvent = nullptr;
    CommandMailslot = nullptr;
    return code;
}
