#include "platform/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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

constexpr const char* FolderPrefix = "quillon-decoder-";
// The mark in each child's folder: a file of ours whose first line says what it is and whose other
// lines name the program that made the folder (boot, process and its start), which no number in a
// name could.
constexpr const char* MarkName = ".quillon-owner";
constexpr const char* MarkTitle = "Quillon child folder";
// A child that has waited this many times its deadline for a processor is killed all the same.
constexpr int MaxWallFactor = 10;

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A process's start in clock ticks since boot (field 22 of /proc/PID/stat); empty when it is gone.
std::string StartOf(const std::string& pid)
{
    const std::string stat = FirstLine("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            return field;
    }
    return {};
}

std::string BootId()
{
    return FirstLine("/proc/sys/kernel/random/boot_id");
}

// What the mark of this program's folders holds.
const std::string& OwnMark()
{
    static const std::string mark = [] {
        const std::string pid = std::to_string(::getpid());
        return std::string(MarkTitle) + "\nboot " + BootId() + "\npid " + pid + "\nstart " + StartOf(pid) +
               "\n";
    }();
    return mark;
}

bool WriteMark(const std::string& folder)
{
    const int fd =
        ::open((folder + "/" + MarkName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
    if (fd < 0)
        return false;
    const std::string& mark = OwnMark();
    const bool written = ::write(fd, mark.data(), mark.size()) == ssize_t(mark.size());
    ::close(fd);
    return written;
}

// Whether folder carries our mark and the program it names is gone.
bool OwnerGone(const std::string& folder)
{
    const int fd = ::open((folder + "/" + MarkName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    char text[512];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
        n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0 || size_t(n) >= sizeof text)
        return false;
    std::istringstream lines(std::string(text, size_t(n)));
    std::string title, boot, pid, start, key;
    if (!std::getline(lines, title) || title != MarkTitle || !(lines >> key >> boot) || key != "boot" ||
        !(lines >> key >> pid) || key != "pid" || !(lines >> key >> start) || key != "start" ||
        pid.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Another boot: every process of it is gone. This boot: the process with that number started
    // at that time is gone (the number alone may be another process's now).
    return boot != BootId() || StartOf(pid) != start;
}

// ---- Children alive now, for the handler of SIGTERM and SIGINT ----

struct TLiveChild
{
    std::atomic<int> State{0}; // 0 free, 1 being filled, 2 in use
    std::atomic<pid_t> Pid{0};
    char Folder[PATH_MAX];
};

constexpr int MaxLive = 256;
TLiveChild liveChildren[MaxLive];
struct sigaction previousAction[2];
constexpr int EndSignals[2] = {SIGTERM, SIGINT};

// Removes a folder and what is in it with system calls only: it runs in a signal handler.
void RemoveFolderInHandler(int parent, const char* name, int depth)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        // Read again after each pass: removing entries moves the directory's positions.
        for (int pass = 0; pass < 64; ++pass) {
            const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bool removed = false;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* entryName = entry->d_name;
                if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
                    continue;
                if (entry->d_type == DT_DIR && depth < 4) {
                    RemoveFolderInHandler(fd, entryName, depth + 1);
                    removed = true;
                } else if (::unlinkat(fd, entryName, 0) == 0) {
                    removed = true;
                }
            }
            if (removed)
                ::lseek(fd, 0, SEEK_SET);
        }
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void OnEndSignal(int signal)
{
    const int saved = errno;
    for (TLiveChild& child : liveChildren) {
        const pid_t pid = child.Pid.load();
        if (child.State.load() == 2 && pid > 0)
            ::kill(pid, SIGKILL);
    }
    // A child writes nothing more once it is dead; the folder goes after. Not reaped: the thread
    // that waits for it still may.
    for (TLiveChild& child : liveChildren) {
        const pid_t pid = child.Pid.load();
        if (child.State.load() != 2 || pid <= 0)
            continue;
        for (int i = 0; i < 200; ++i) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
                break;
            const timespec pause{0, 5 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    for (TLiveChild& child : liveChildren) {
        if (child.State.load() == 2)
            RemoveFolderInHandler(AT_FDCWD, child.Folder, 0);
    }
    // Then the signal does what it did before: ends the program, or reaches the handler it had.
    for (int i = 0; i < 2; ++i) {
        if (EndSignals[i] == signal)
            ::sigaction(signal, &previousAction[i], nullptr);
    }
    errno = saved;
    ::raise(signal);
}

void WatchEndSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 2; ++i) {
            struct sigaction action
            {
            };
            action.sa_handler = OnEndSignal;
            sigfillset(&action.sa_mask);
            if (::sigaction(EndSignals[i], nullptr, &previousAction[i]) != 0 ||
                previousAction[i].sa_handler == SIG_IGN)
                continue; // a program told to ignore it (nohup) goes on ignoring it
            ::sigaction(EndSignals[i], &action, nullptr);
        }
    });
}

int AddLive(const std::string& folder)
{
    if (folder.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < MaxLive; ++i) {
        int expected = 0;
        if (liveChildren[i].State.compare_exchange_strong(expected, 1)) {
            std::memcpy(liveChildren[i].Folder, folder.c_str(), folder.size() + 1);
            liveChildren[i].Pid.store(0);
            liveChildren[i].State.store(2);
            return i;
        }
    }
    return -1; // beyond what the handler keeps: the next start removes its folder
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
    WatchEndSignals();
    std::unique_ptr<TChildProcess> child(new TChildProcess);
    child->started_ = std::chrono::steady_clock::now();
    child->deadline_ = start.Deadline;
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
    child->live_ = AddLive(folder);
    if (!WriteMark(folder))
        return fail("cannot mark the temporary folder " + folder);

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
    if (child->live_ >= 0)
        liveChildren[child->live_].Pid.store(pid);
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
    Forget();
}

void TChildProcess::Forget()
{
    RemoveFolder(folder_);
    folder_.clear();
    if (live_ >= 0) {
        liveChildren[live_].Pid.store(0);
        liveChildren[live_].State.store(0);
        live_ = -1;
    }
}

void TChildProcess::ReadQueued()
{
    // "time on a processor, time waiting for one, slices" in nanoseconds, of the child's main
    // thread; a system without it charges the child all of its time.
    std::istringstream fields(FirstLine("/proc/" + std::to_string(pid_) + "/schedstat"));
    long long running = 0, waiting = 0;
    if (pid_ > 0 && fields >> running >> waiting && waiting >= 0)
        queued_ = std::chrono::nanoseconds(waiting);
}

int TChildProcess::Remaining(bool refresh)
{
    if (refresh)
        ReadQueued();
    using std::chrono::milliseconds;
    const auto wall = std::chrono::steady_clock::now() - started_;
    const auto own = std::chrono::duration_cast<milliseconds>(wall - queued_);
    const auto ownLeft = deadline_ - own;
    const auto wallLeft = deadline_ * MaxWallFactor - std::chrono::duration_cast<milliseconds>(wall);
    const auto left = std::min(ownLeft, wallLeft).count();
    return left > 0 ? int(std::min<int64_t>(left, INT_MAX)) : 0;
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
        const int ready = ::poll(&p, 1, Remaining(false));
        if (ready < 0 && errno == EINTR)
            continue;
        // The wait ran out: time the child spent waiting for a processor is not its own.
        if (ready == 0 && Remaining(true) > 0)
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
        while (((ready = ::poll(&p, 1, Remaining(false))) < 0 && errno == EINTR) ||
               (ready == 0 && Remaining(true) > 0)) {
        }
        if (ready == 0) {
            timedOut_ = true;
            Kill();
        }
    } else {
        // No pidfd (an old kernel): poll the status until the deadline.
        while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0) {
            if (Remaining(true) == 0) {
                timedOut_ = true;
                Kill();
                break;
            }
            ::usleep(2000);
        }
    }
    // Read while the child can still be asked: a reaped child has no /proc entry.
    ReadQueued();
    if (got != pid_) {
        while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    finished_ = true;
    end_.TimedOut = timedOut_;
    end_.Wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    end_.Queued = std::chrono::duration_cast<std::chrono::milliseconds>(queued_);
    if (got == pid_ && WIFEXITED(status)) {
        end_.Exited = true;
        end_.Code = WEXITSTATUS(status);
    } else if (got == pid_ && WIFSIGNALED(status)) {
        end_.Code = WTERMSIG(status);
    }
    Forget();
    return end_;
}

namespace {

// Idle (with waiting for the disks) and all time of every processor so far, in clock ticks.
bool ProcessorTimes(uint64_t& idle, uint64_t& total)
{
    std::istringstream fields(FirstLine("/proc/stat"));
    std::string name;
    if (!(fields >> name) || name != "cpu")
        return false;
    idle = total = 0;
    uint64_t value = 0;
    for (int i = 0; fields >> value; ++i) {
        total += value;
        if (i == 3 || i == 4)
            idle += value;
    }
    return total > 0;
}

} // namespace

bool ProcessorFree(std::chrono::milliseconds look)
{
    uint64_t idle0 = 0, total0 = 0, idle1 = 0, total1 = 0;
    if (!ProcessorTimes(idle0, total0))
        return true;
    std::this_thread::sleep_for(look);
    if (!ProcessorTimes(idle1, total1) || total1 <= total0)
        return true;
    const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    return double(idle1 - idle0) / double(total1 - total0) * double(processors) >= 0.9;
}

void RemoveLeftoverChildFolders()
{
    const std::string root = TemporaryRoot();
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return;
    std::vector<std::string> gone;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(FolderPrefix))
            continue;
        const std::string folder = root + "/" + name;
        struct stat st
        {
        };
        // A real folder of this user's, never a link to one.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (OwnerGone(folder))
            gone.push_back(folder);
    }
    ::closedir(dir);
    for (const std::string& folder : gone)
        RemoveFolder(folder);
}

} // namespace platform
