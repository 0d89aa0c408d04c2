// Quillon's start-up with a probe in place of the main window, for the two-process tests. The probe
// logs what it sees to the file named by QM_PROBE_LOG, one record per write:
//   kind (1 byte), payload length (8 hex digits), payload
// R: shown, payload "1" with the command channel, "0" without; M: one command read from the channel;
// C: pid of a long-running child started on request (QM_PROBE_CHILD); F: a fatal start-up message;
// Q: the question about a damaged catalogue, answered yes when QM_PROBE_START_ANEW is "1". The probe closes
// its window when the file "<log>.close" appears.
#include "core/EventWaitThread.h"
#include "core/qmDm.h"
#include "core/qmProgram.h"
#include "platform/CommandChannel.h"

#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

void Log(char kind, const std::string& payload)
{
    const char* path = std::getenv("QM_PROBE_LOG");
    if (!path)
        return;
    char head[16];
    std::snprintf(head, sizeof head, "%c%08zx", kind, payload.size());
    const std::string record = head + payload;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, record.data(), record.size()) != ssize_t(record.size()))
        std::perror("probe log");
    close(fd);
}

class TProbeWindow : public QWidget
{
public:
    TProbeWindow()
    {
        const char* log = std::getenv("QM_PROBE_LOG");
        closeFlag_ = QString::fromLocal8Bit(log ? log : "") + QStringLiteral(".close");
        connect(&closeTimer_, &QTimer::timeout, this, [this] {
            if (QFileInfo::exists(closeFlag_))
                close();
        });
        closeTimer_.start(20);
    }

protected:
    void showEvent(QShowEvent*) override
    {
        if (std::getenv("QM_PROBE_CHILD")) {
            pid_t child = 0;
            char sleep[] = "sleep";
            char seconds[] = "600";
            char* args[] = {sleep, seconds, nullptr};
            if (posix_spawnp(&child, "sleep", nullptr, nullptr, args, environ) == 0)
                Log('C', std::to_string(child));
        }
        Log('R', CommandMailslot ? "1" : "0");
    }

    void customEvent(QEvent* e) override
    {
        if (e->type() != WM_FILECOMMAND || !CommandMailslot)
            return;
        while (auto message = CommandMailslot->ReadMessage())
            Log('M', *message);
    }

private:
    QString closeFlag_;
    QTimer closeTimer_;
};

} // namespace

int main(int argc, char** argv)
{
    TDM::ShowFatalMessage = [](const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        Log('F', text.toStdString());
    };
    TDM::AskStartAnew = [](const QString& text) {
        Log('Q', text.toStdString());
        const char* answer = std::getenv("QM_PROBE_START_ANEW");
        return answer && std::string(answer) == "1";
    };
    return ProgramMain(argc, argv, [] { return new TProbeWindow; });
}
