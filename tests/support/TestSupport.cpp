/*
 * Gives each test run its own temporary root, points HOME, the XDG folders and SANE into it once,
 * and removes it at exit. TempDir folders are made below that root and deleted only when they lie
 * inside it. Child processes are started by fork and execvp without a shell through Start, which
 * RunProgram and RunAndKill share; RunProgram collects stdout through a pipe, and HaveProgram and
 * ExiftoolTags run on top of it. InMountNamespace forks as well and sends its findings back over a
 * pipe, one per line. A missing corpus is reported as a gtest failure rather than thrown.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sched.h>
#include <sstream>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path g_root;

fs::path MakeUniqueDir(const fs::path& parent, const std::string& prefix)
{
    // mkdtemp replaces the six X's in place and creates the folder with owner-only access, so the
    // edited pattern is the new folder's path.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed in " + parent.string());
    return pattern;
}

bool IsInside(const fs::path& path, const fs::path& root)
{
    const auto rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    // An empty result means no relative path exists, and a leading ".." means outside:
    // /tmp/q-x/../other against /tmp/q-x gives ../other, which is refused.
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

} // namespace

const fs::path& TestRoot()
{
    // A test program whose main never isolated the environment still gets a root here.
    if (g_root.empty())
        IsolateEnvironment();
    return g_root;
}

void IsolateEnvironment()
{
    if (!g_root.empty())
        return;
    g_root = MakeUniqueDir(fs::temp_directory_path(), "quillon-test-");
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& [var, name] : folders) {
        const fs::path dir = g_root / name;
        fs::create_directories(dir);
        // Owner-only access, as XDG_RUNTIME_DIR requires, is given to every folder alike.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        setenv(var, dir.c_str(), 1);
    }
    // Nor the user's scanners: SANE loads only its test backend and the tests' stand-in (the folder's
    // dll.conf names no other). SANE reads the folder's name once per process but its dll.conf at
    // every start: a copy of its own lets a test switch scanners on and off (TSaneConfig). SANE's dll
    // backend looks for backends along LD_LIBRARY_PATH first.
    const fs::path sane = g_root / "sane";
    fs::create_directories(sane);
    // This throws if the build's dll.conf is missing; the fresh folder holds no copy yet, so no
    // overwrite option is needed.
    fs::copy_file(fs::path(QUILLON_SANE_CONFIG_DIR) / "dll.conf", sane / "dll.conf");
    setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    std::string libraries = QUILLON_SANE_BACKEND_DIR;
    // Earlier entries come after the backend folder, so SANE looks there first; an empty variable
    // adds no stray ':'.
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old)
        libraries += std::string(":") + old;
    setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
    // Removing with an error code means a failure at exit throws nothing; the lambda captures
    // nothing, since atexit takes a plain function.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    });
}

TempDir::TempDir() : path_(MakeUniqueDir(TestRoot(), "t")) {}

TempDir::~TempDir()
{
    // This keeps remove_all away from any path that is not below the run's root.
    if (!IsInside(path_, TestRoot()))
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open and a short write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

fs::path CorpusDir()
{
    const char* env = std::getenv("QUILLON_CORPUS");
    const fs::path dir = env ? fs::path(env) : fs::path(QUILLON_CORPUS_DIR);
    // The corpus is part of the project: a test that needs it fails without it rather than pass unseen.
    if (!fs::is_directory(dir))
        ADD_FAILURE() << "the test corpus is missing: " << dir;
    return dir;
}

fs::path CopyCorpusFile(const std::string& name, const fs::path& dir)
{
    const fs::path source = CorpusDir() / name;
    if (!fs::exists(source)) {
        ADD_FAILURE() << "no such corpus file: " << source;
        return {};
    }
    const fs::path target = dir / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // Corpus files may be read-only; owner write is added so the test can change the copy and
    // TempDir can delete it.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target;
}

namespace {

// Starts args (no shell) with its output going to out; the child closes other, the parent's end of a pipe.
pid_t Start(const std::vector<std::string>& args, int out, int other)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, the given descriptor becomes stdout, and both it and the parent's read end
        // are closed, so the reader sees end of file once the child exits.
        dup2(out, STDOUT_FILENO);
        close(out);
        if (other >= 0)
            close(other);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // This is reached only when execvp fails. 127 is the shell's code for a command not found,
        // and _exit skips the inherited atexit handler that would remove the test root.
        _exit(127);
    }
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
}

pid_t StartQuietly(const std::vector<std::string>& args)
{
    // O_CLOEXEC keeps this descriptor out of the program; the stdout copy made by dup2 lacks the
    // flag, so output still reaches /dev/null.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Start(args, null, -1);
    close(null);
    return pid;
}

} // namespace

int RunProgram(const std::vector<std::string>& args, std::string* output)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    const pid_t pid = Start(args, pipefd[1], pipefd[0]);
    // The parent's write end must be closed before reading, or read would never see end of file.
    close(pipefd[1]);
    if (pid < 0) {
        close(pipefd[0]);
        return -1;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reading to end of file before waiting keeps a child that writes more than the pipe holds
    // from blocking forever.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    const int status = WaitFor(pid);
    if (output)
        *output = text;
    // A child ended by a signal gives -1; a program that could not be started gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunAndKill(const std::vector<std::string>& args, int runs, const std::function<void()>& prepare,
                const std::function<void()>& whole, const std::function<void()>& killed)
{
    prepare();
    const auto start = std::chrono::steady_clock::now();
    // The timed whole run sets the range of kill moments: a run of 2 ms is killed after 0 to 2000
    // microseconds.
    const int status = WaitFor(StartQuietly(args));
    const auto time = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    whole();
    // A fixed seed makes every test run kill at the same moments, so a failing moment repeats.
    std::mt19937 random(55);
    std::uniform_int_distribution<int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(time).count());
    for (int run = 0; run < runs; ++run) {
        prepare();
        const pid_t pid = StartQuietly(args);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        WaitFor(pid);
        killed();
    }
    return true;
}

std::vector<std::string> InMountNamespace(const std::function<void(std::vector<std::string>&)>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {"no pipe"};
    // These ids are read before any unshare, because inside a new user namespace with no map yet
    // they read as the overflow id.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::vector<std::string> faults;
        const auto write = [&](const std::string& path, const std::string& text) {
            std::ofstream out(path);
            out << text;
            return bool(out.flush());
        };
        // Root can make a mount namespace directly; otherwise a new user namespace makes the child
        // root of its own, which permits the mount namespace.
        bool ready = ::unshare(CLONE_NEWNS) == 0;
        if (!ready) {
            // setgroups must be denied before an unprivileged gid_map is written; each map sends
            // id 0 inside to the caller's id outside, one id wide.
            ready = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write("/proc/self/setgroups", "deny") &&
                    write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                    write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        // Mounts made here must not reach the machine's own namespace.
        if (!ready || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            faults.push_back(std::string("this machine lets the test make no mount namespace (") +
                             std::strerror(errno) + "): the mount point cases cannot run");
        else
            body(faults);
        std::string text;
        for (const std::string& fault : faults)
            text += fault + '\n';
        // The child exits with 1 when not all faults reached the parent, and the parent then
        // reports a bad end.
        const bool sent = ::write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    std::vector<std::string> faults;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        faults.push_back("the child ended badly");
    // Each newline-ended piece becomes one fault, and the child ends every fault with a newline.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        faults.push_back(text.substr(start, end - start));
    return faults;
}

int EndedProcess()
{
    // The child exits at once and is reaped, so the returned number is that of a process that has
    // ended.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    WaitFor(pid);
    return pid;
}

timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool HaveProgram(const std::string& name)
{
    // The name is passed as $0 rather than placed in the script text, so it is never parsed as
    // shell code; command -v fails when nothing of that name is found.
    return RunProgram({"sh", "-c", "command -v \"$0\" >/dev/null", name}) == 0;
}

std::map<std::string, std::string> ExiftoolTags(const fs::path& file)
{
    std::string out;
    // The exit status is not checked: a missing exiftool gives no output and so an empty map.
    RunProgram({"exiftool", "-a", "-G1", "-s", "-n", "-m", file.string()}, &out);
    std::map<std::string, std::string> tags;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos)
            continue;
        // "[Group]   Tag": one blank between group and tag, none after.
        std::string key;
        // Leading blanks are dropped and runs of blanks shrink to one, so "[IFD0]    Make   "
        // becomes "[IFD0] Make " before the trailing blank is removed below.
        for (char c : line.substr(0, colon))
            if (c != ' ' || (!key.empty() && key.back() != ' '))
                key += c;
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        // A tag listed twice keeps the last value read.
        tags[key] = line.substr(colon + 3);
    }
    return tags;
}

} // namespace testsupport
