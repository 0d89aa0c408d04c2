#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Descriptors above the ones the child's are moved to, so that no dup2 overwrites another source.
constexpr int HighDescriptor = 10;

int MoveHigh(int fd)
{
    if (fd < 0)
        return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, HighDescriptor);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return high;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int RemoveEntry(const char* path, const struct stat*, int type, FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

void RemoveFolder(const std::string& folder)
{
    if (!folder.empty())
        ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TemporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

// Between fork and exec only async-signal-safe calls: the parent has other threads, whose locks
// (malloc's among them) the child inherits held.
[[noreturn]] void RunChild(int input, int output, int null, const char* folder, const TChildStart& start,
                           char* const* argv, char* const* envp, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    if (::dup2(null, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(null, 2) < 0 || ::dup2(input, 3) < 0)
        ::_exit(127);
    // Nothing else of ours goes with it: descriptors another thread opened without close-on-exec
    // included.
    ::close_range(4, ~0U, 0);
    struct sigaction dflt
    {
    };
    dflt.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM})
        ::sigaction(sig, &dflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // a crash leaves no core file behind
    if (start.AddressSpace) {
        const rlimit as{start.AddressSpace, start.AddressSpace};
        if (::setrlimit(RLIMIT_AS, &as) != 0)
            ::_exit(127);
    }
    if (start.FileSize) {
        const rlimit fsize{start.FileSize, start.FileSize};
        if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0)
            ::_exit(127);
    }
    if (::chdir(folder) != 0)
        ::_exit(127);
    ::execve(start.Program.c_str(), argv, envp);
    ::_exit(127);
}

} // namespace

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string text(path, size_t(n));
    return text.substr(0, text.rfind('/'));
}

std::unique_ptr<TChildProcess> TChildProcess::Start(const TChildStart& start, std::string& reason, int* error)
{
    std::unique_ptr<TChildProcess> child(new TChildProcess);
    child->deadline_ = std::chrono::steady_clock::now() + start.Deadline;
    int input = -1, null = -1, pipeRead = -1, pipeWrite = -1;
    const auto fail = [&](const std::string& what) {
        const int saved = errno;
        reason = what + ": " + std::strerror(saved);
        if (error)
            *error = saved;
        CloseIfOpen(input);
        CloseIfOpen(null);
        CloseIfOpen(pipeRead);
        CloseIfOpen(pipeWrite);
        return nullptr; // the child's destructor removes the folder
    };

    // O_NONBLOCK: a FIFO named like a picture does not stall the open.
    input = ::open(start.InputPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOATIME);
    if (input < 0 && errno == EPERM) // O_NOATIME on a file that is not ours
        input = ::open(start.InputPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (input < 0)
        return fail("cannot open " + start.InputPath);
    struct stat st
    {
    };
    if (::fstat(input, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return fail("cannot read " + start.InputPath);
    }
    // Back to blocking reads for the child.
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) & ~O_NONBLOCK);

    std::string folder = TemporaryRoot() + "/quillon-decoder-XXXXXX";
    if (!::mkdtemp(folder.data())) // 0700
        return fail("cannot make a temporary folder in " + TemporaryRoot());
    child->folder_ = folder;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail("cannot make a pipe");
    pipeRead = fds[0];
    pipeWrite = fds[1];
    null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return fail("cannot open /dev/null");
    input = MoveHigh(input);
    pipeWrite = MoveHigh(pipeWrite);
    null = MoveHigh(null);
    if (input < 0 || pipeWrite < 0 || null < 0)
        return fail("cannot arrange the descriptors");

    // Everything the child needs is made before the fork.
    std::vector<std::string> args{start.Program};
    args.insert(args.end(), start.Arguments.begin(), start.Arguments.end());
    std::vector<std::string> names = start.TemporaryVariables;
    names.push_back("TMPDIR");
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end())
            env.push_back(entry);
    }
    for (const std::string& name : names)
        env.push_back(name + "=" + folder);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return fail("cannot start " + start.Program);
    if (pid == 0)
        RunChild(input, pipeWrite, null, child->folder_.c_str(), start, argv.data(), envp.data(), parent);
    child->pid_ = pid;
    child->pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    CloseIfOpen(input);
    CloseIfOpen(pipeWrite);
    CloseIfOpen(null);
    child->output_ = pipeRead;
    return child;
}

TChildProcess::~TChildProcess()
{
    if (!finished_ && pid_ > 0) {
        Kill();
        Finish();
    }
    CloseIfOpen(output_);
    CloseIfOpen(pidfd_);
    RemoveFolder(folder_);
}

int TChildProcess::Remaining() const
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(std::min<int64_t>(left.count(), INT_MAX)) : 0;
}

void TChildProcess::Kill()
{
    if (pid_ > 0 && !finished_)
        ::kill(pid_, SIGKILL);
}

bool TChildProcess::Read(void* buf, size_t n, std::string& reason)
{
    auto* at = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        pollfd p{output_, POLLIN, 0};
        const int ready = ::poll(&p, 1, Remaining());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timedOut_ = true;
            Kill();
            reason = "stopped at its time limit";
            return false;
        }
        const ssize_t got = ::read(output_, at + done, n - done);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            reason = got < 0 ? std::string("cannot read its output: ") + std::strerror(errno)
                             : "its output ended early";
            return false;
        }
        done += size_t(got);
    }
    return true;
}

TChildEnd TChildProcess::Finish()
{
    if (finished_)
        return end_;
    // Until the deadline, then killed: a child that hangs after its answer is no reason to wait.
    int status = 0;
    pid_t got = 0;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&p, 1, Remaining())) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            timedOut_ = true;
            Kill();
        }
    } else {
        // No pidfd (an old kernel): poll the status until the deadline.
        while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0) {
            if (Remaining() == 0) {
                timedOut_ = true;
                Kill();
                break;
            }
            ::usleep(2000);
        }
    }
    if (got != pid_) {
        while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    finished_ = true;
    end_.TimedOut = timedOut_;
    if (got == pid_ && WIFEXITED(status)) {
        end_.Exited = true;
        end_.Code = WEXITSTATUS(status);
    } else if (got == pid_ && WIFSIGNALED(status)) {
        end_.Code = WTERMSIG(status);
    }
    RemoveFolder(folder_);
    folder_.clear();
    return end_;
}

} // namespace platform
