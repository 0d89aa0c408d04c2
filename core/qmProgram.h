// The program's start: this process either runs Quillon, with or without the command channel, or
// hands its file over to the instance that already runs and ends.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace platform {
class TCommandMailslot;
class TCommandEvent;
} // namespace platform

// The receiving end of the command channel while this process owns it; null otherwise.
extern platform::TCommandMailslot* CommandMailslot;
// Its doorbell, which the command-channel thread waits on; null without a channel.
extern platform::TCommandEvent* CommandEvent;

// The box for an exception that reached the message loop: "Application error:", an empty line and
// message, captioned with the application's title; the program goes on when it is closed.
void ShowApplicationError(const QString& message);

// Calls closed once a close of window is accepted (its own closeEvent may refuse it or ask first); the
// program passes the end of its message loop, so that other top-level windows do not keep it running.
void WatchMainWindowClose(QWidget* window, std::function<void()> closed);

// Makes the main window; called once the data module has connected its catalogue.
using TMainWindowFactory = std::function<QWidget*()>;

// The exit code of a start that cannot go on: the data module could not use its catalogue and has
// said why.
inline constexpr int StartFailedCode = 1;

// The application object titled "Quillon", the data module, and, when the module connected its
// catalogue, the main window with the message loop until the window is closed. The exit code:
// StartFailedCode when the start cannot go on.
int RunApplication(int& argc, char** argv, const TMainWindowFactory& createMainWindow);

// The program's main block: argv[1], when given, is the file to show.
int ProgramMain(int argc, char** argv, const TMainWindowFactory& createMainWindow);

// Whether a command-line argument counts as an image: the format registry reads files of its
// extension. The file itself is not looked at.
bool IsImageArgument(const std::string& argument);

// The message a second start sends for its argument: "v" and the absolute path when it names an
// existing file, else "s". Paths are bytes as given (they need not be valid UTF-8).
std::string FileCommandFor(const std::string& argument);
