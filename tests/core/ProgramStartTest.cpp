// Start-up and the command channel across processes: qm_channel_probe runs the program's main block
// with a probe in place of the main window and logs what it sees.
#include "TestSupport.h"
#include "core/qmDm.h"
#include "core/qmProgram.h"

#include <QSettings>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test's own environment, copied into each probe's environment before the probe's own
// variables are set.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Default limit for WaitUntil and Probe::WaitExit. A probe that neither logs what is awaited nor
// ends within 20 seconds fails that check.
constexpr auto Patience = std::chrono::seconds(20);

fs::path ProbePath()
{
    // Finds the running test binary through /proc/self/exe, so the probe is found next to it
    // whatever the current folder is. This works on Linux only.
    return fs::read_symlink("/proc/self/exe").parent_path() / "qm_channel_probe";
}

// One entry of a probe log. Kind is the letter the tests filter on (R ready, M message, C child
// pid, F fatal, Q question) and Payload is its text.
struct Record
{
    char Kind;
    std::string Payload;
};

std::vector<Record> ReadLog(const fs::path& log)
{
    std::vector<Record> records;
    std::ifstream in(log, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    // Each record is one kind byte, then eight hex digits giving the payload size, then the
    // payload: "R00000001" followed by "1" gives {'R', "1"} and moves at forward by 10. A trailing
    // record whose header or payload is not all there yet is left out, so a log read while the
    // probe still writes yields only whole records. A log not yet made reads as empty.
    while (at + 9 <= bytes.size()) {
        const size_t size = std::stoul(bytes.substr(at + 1, 8), nullptr, 16);
        if (at + 9 + size > bytes.size())
            break;
        records.push_back({bytes[at], bytes.substr(at + 9, size)});
        at += 9 + size;
    }
    return records;
}

std::vector<std::string> Payloads(const fs::path& log, char kind)
{
    std::vector<std::string> out;
    // Rereads the whole log on each call, so a caller that polls sees records appended since its
    // last call.
    for (const Record& r : ReadLog(log)) {
        if (r.Kind == kind)
            out.push_back(r.Payload);
    }
    return out;
}

template <class Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds limit = Patience)
{
    const auto end = Clock::now() + limit;
    // The predicate is tried before any sleep, so a condition already true returns at once.
    // Otherwise it is retried every 10 ms until the limit passes; false means it never held in
    // time.
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One run of the probe: its own log, a runtime folder shared by the runs of one test.
class Probe
{
public:
    // Builds the child's environment as a map: the test's own variables first, then the runtime
    // folder, the log path and the offscreen Qt platform, then extraEnv last, so a test can
    // override any of them. Entries without '=' are dropped, and a repeated key keeps the later
    // value.
    Probe(const fs::path& runtime, const fs::path& log, std::vector<std::string> args = {},
          const fs::path& cwd = {}, std::map<std::string, std::string> extraEnv = {})
        : log_(log)
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            if (eq != std::string::npos)
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        env["XDG_RUNTIME_DIR"] = runtime.string();
        env["QM_PROBE_LOG"] = log.string();
        env["QT_QPA_PLATFORM"] = "offscreen";
        for (const auto& [key, value] : extraEnv)
            env[key] = value;
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : env)
            envStrings.push_back(key + "=" + value);

        // args is taken by value, so putting the probe path in front as argv[0] leaves the
        // caller's vector alone. argv and envp point into args and envStrings, which outlive the
        // posix_spawn call.
        args.insert(args.begin(), ProbePath().string());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With a cwd the child changes into it before exec, so relative arguments are resolved
        // from there. This uses the glibc-specific addchdir_np action.
        if (!cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // On failure pid_ is set to -1, so Started reports false and the destructor sends no
        // signal.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Probe()
    {
        // A probe still running when the object goes away is killed and reaped, so no test leaves
        // a process behind holding the channel, nor a zombie.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    // "1" or "0" once the probe window was shown with or without the channel.
    std::optional<std::string> Ready() const
    {
        const auto r = Payloads(log_, 'R');
        return r.empty() ? std::nullopt : std::optional(r.front());
    }
    bool WaitReady() const
    {
        // Stops waiting as soon as the probe logs ready or ends, then asks for the ready record
        // again. A probe that ended without one gives false without sitting out the whole limit.
        return WaitUntil([&] { return Ready().has_value() || !Alive(); }) && Ready().has_value();
    }
    std::vector<std::string> Messages() const { return Payloads(log_, 'M'); }

    // waitpid with WNOHANG returns 0 only while the child runs. status_ is written through a
    // const_cast because this is a const member.
    bool Alive() const { return !exited_ && waitpid(pid_, const_cast<int*>(&status_), WNOHANG) == 0; }
    // The exit code once the process ended by itself; nullopt when it did not end in time.
    std::optional<int> WaitExit(std::chrono::milliseconds limit = Patience)
    {
        // Polls every 10 ms instead of blocking, so a hung probe fails the check once the limit
        // passes. Once the child is reaped, exited_ caches the result and later calls return the
        // same status without calling waitpid.
        if (!exited_) {
            const auto end = Clock::now() + limit;
            for (;;) {
                const pid_t done = waitpid(pid_, &status_, WNOHANG);
                if (done == pid_)
                    break;
                if (Clock::now() > end)
                    return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            exited_ = true;
        }
        // A probe ended by a signal, as after Kill, has no exit code and reports -1.
        return WIFEXITED(status_) ? std::optional(WEXITSTATUS(status_)) : std::optional(-1);
    }
    void Kill()
    {
        // SIGKILL gives the program no chance to clean up, which is how the killed-owner test
        // leaves the channel as a crash would.
        kill(pid_, SIGKILL);
        WaitExit();
    }
    void Close()
    {
        // Asks the probe to end by creating an empty file named after the log with ".close"
        // appended, then waits up to Patience for it to exit.
        std::ofstream(log_.string() + ".close") << "";
        WaitExit();
    }

private:
    fs::path log_;
    // pid_ stays -1 until a spawn succeeds. status_ holds the raw waitpid status, and exited_
    // turns true once the child is reaped.
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

class ProgramStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the probe binary. The ASSERT stops the test here and puts the expected
        // path in the message.
        ASSERT_TRUE(fs::exists(ProbePath())) << ProbePath();
        fs::create_directory(Runtime());
        // Mode 0700 replaces whatever the umask gave, as an XDG runtime folder is expected to be
        // owner-only.
        fs::permissions(Runtime(), fs::perms::owner_all);
    }

    // A probe started with a log name already used would have its records read together with the
    // old ones; that is why tests remove the owner log between owners.
    fs::path Log(const std::string& name) const { return dir_ / (name + ".log"); }

    // A short runtime folder: the socket path must fit into a socket address.
    fs::path Runtime() const { return dir_ / "run"; }

    // The owner starts without arguments and must log "1", meaning it took the command channel.
    // EXPECT rather than ASSERT lets the caller go on and report its later checks too.
    std::unique_ptr<Probe> StartOwner(std::map<std::string, std::string> env = {})
    {
        auto owner = std::make_unique<Probe>(Runtime(), Log("owner"), std::vector<std::string>{}, fs::path{},
                                             std::move(env));
        EXPECT_TRUE(owner->WaitReady());
        EXPECT_EQ(owner->Ready(), "1");
        return owner;
    }

    // Writes the same four fixed bytes under the given name in files_, so files of any name and
    // extension hold identical content.
    fs::path MakeFile(const std::string& name)
    {
        const fs::path path = files_.path() / name;
        testsupport::WriteFileBytes(path, {0xFF, 0xD8, 0xFF, 0xD9});
        return path;
    }

    testsupport::TempDir dir_;
    testsupport::TempDir files_;
};

} // namespace

TEST_F(ProgramStart, SecondStartHandsOverOrRunsAlone)
{
    const fs::path jpeg = MakeFile("photo.jpg");
    const fs::path text = MakeFile("notes.txt");
    // Blanks, and bytes that are no valid UTF-8 in a file name: the path must arrive byte for byte.
    const fs::path odd = MakeFile("my holiday \xe9t\xe9 \xff.jpg");
    // The folder the relative-path case starts in, so "../photo.jpg" leads to the photo.
    fs::create_directory(files_.path() / "sub");

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        fs::path cwd;
        std::optional<std::string> message; // none: the second start runs as a program of its own
    };
    // Expected messages are "v" plus the path made absolute against the start's folder, with ".."
    // kept as given, or "s" for a JPEG that does not exist. Cases without a message must run alone
    // and log "0".
    const Case cases[] = {
        {"existing JPEG", {jpeg.string()}, {}, "v" + jpeg.string()},
        {"relative path from another folder",
         {"../photo.jpg"},
         files_.path() / "sub",
         "v" + (files_.path() / "sub/../photo.jpg").string()},
        {"missing JPEG", {(files_.path() / "gone.jpg").string()}, {}, "s"},
        {"odd bytes and blanks", {odd.string()}, {}, "v" + odd.string()},
        {"a document no image reader knows", {text.string()}, {}, std::nullopt},
        {"no argument", {}, {}, std::nullopt},
    };

    auto owner = StartOwner();
    // Counts the handed-over messages so far, and also numbers the logs of the second starts.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe second(Runtime(), Log(std::string("second-") + std::to_string(expected)), c.args, c.cwd);
        ASSERT_TRUE(second.Started());
        if (c.message) {
            EXPECT_EQ(second.WaitExit(), 0);
            EXPECT_FALSE(second.Ready()) << "the second start showed a window";
            ++expected;
            // Each hand-over must add one message. Waiting for at least expected and then
            // comparing the last one checks that this start's message arrived, and arrived last.
            ASSERT_TRUE(WaitUntil([&] { return owner->Messages().size() >= expected; }));
            EXPECT_EQ(owner->Messages().back(), *c.message);
        } else {
            ASSERT_TRUE(second.WaitReady());
            EXPECT_EQ(second.Ready(), "0");
            second.Close();
        }
    }
    // An exact count: the starts that ran alone sent nothing to the owner.
    EXPECT_EQ(owner->Messages().size(), expected);
    owner->Close();
    EXPECT_EQ(owner->WaitExit(), 0);
}

// One window per display: a start with a file on another display owns that display's channel and
// shows the file in a window of its own; one on the same display (another screen of it) hands over.
TEST_F(ProgramStart, EachDisplayHasAWindowOfItsOwn)
{
    const fs::path jpeg = MakeFile("photo.jpg");
    // DISPLAY picks the X display, and WAYLAND_DISPLAY is set empty, so the display name decides
    // which channel a start uses. ":51.0" is screen 0 of display :51, the owner's display, while
    // ":52" is another display.
    const auto onDisplay = [](const char* display) {
        return std::map<std::string, std::string>{{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}};
    };
    auto owner = StartOwner(onDisplay(":51"));
    Probe other(Runtime(), Log("other"), {jpeg.string()}, {}, onDisplay(":52"));
    ASSERT_TRUE(other.WaitReady());
    EXPECT_EQ(other.Ready(), "1");
    Probe same(Runtime(), Log("same"), {jpeg.string()}, {}, onDisplay(":51.0"));
    EXPECT_EQ(same.WaitExit(), 0);
    EXPECT_FALSE(same.Ready()) << "the start on the same display showed a window";
    ASSERT_TRUE(WaitUntil([&] { return !owner->Messages().empty(); }));
    EXPECT_EQ(owner->Messages(), std::vector<std::string>{"v" + jpeg.string()});
    // The start on :52 owns a channel of its own and got no message; the file went only to the
    // owner on :51.
    EXPECT_TRUE(other.Messages().empty());
    other.Close();
    EXPECT_EQ(other.WaitExit(), 0);
    owner->Close();
    EXPECT_EQ(owner->WaitExit(), 0);
}

TEST_F(ProgramStart, AMissingRuntimeFolderIsMadeAndAnUnusableOneStillOpensTheFile)
{
    const fs::path jpeg = MakeFile("photo.jpg");
    // A regular file, so a runtime folder below it can never be made.
    testsupport::WriteFileBytes(dir_ / "file", {'x'});
    const struct
    {
        const char* name;
        fs::path runtime;
        bool channel;
    } cases[] = {
        {"missing", dir_ / "gone/run", true},
        {"below a file", dir_ / "file/run", false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(run++);
        // The first start shows whether it got the channel: "1" when the missing folder could be
        // made, "0" when the folder would sit below a file.
        Probe first(c.runtime, Log("first-" + tag));
        ASSERT_TRUE(first.WaitReady());
        EXPECT_EQ(first.Ready(), c.channel ? "1" : "0");
        // A second start with a file hands it over, or shows it in a window of its own at once.
        const auto start = Clock::now();
        Probe second(c.runtime, Log("second-" + tag), {jpeg.string()});
        if (c.channel) {
            EXPECT_EQ(second.WaitExit(), 0);
            EXPECT_FALSE(second.Ready());
            EXPECT_TRUE(WaitUntil([&] { return !first.Messages().empty(); }));
        } else {
            ASSERT_TRUE(second.WaitReady());
            EXPECT_EQ(second.Ready(), "0");
            // Without a channel the file must open in the second start's own window within five
            // seconds, not after waiting on a channel that cannot exist.
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
            second.Close();
        }
        first.Close();
        EXPECT_EQ(first.WaitExit(), 0);
    }
}

TEST_F(ProgramStart, AKilledOwnerLeavesTheChannelToTheNextStart)
{
    const fs::path jpeg = MakeFile("photo.jpg");
    // Runs once with a plain owner and once with an owner that started a child which keeps running
    // after the owner is killed.
    for (const bool withChild : {false, true}) {
        SCOPED_TRACE(withChild ? "owner had started a long-running program" : "plain owner");
        std::map<std::string, std::string> env;
        if (withChild)
            env["QM_PROBE_CHILD"] = "1";
        auto owner = StartOwner(env);
        // The child outlives its parent on purpose; the test ends it whatever happens.
        struct ChildGuard
        {
            pid_t pid = 0;
            // Kills and reaps the child when the loop pass ends, also when an ASSERT returns
            // early.
            ~ChildGuard()
            {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } child;
        if (withChild) {
            ASSERT_TRUE(WaitUntil([&] { return !Payloads(Log("owner"), 'C').empty(); }));
            child.pid = std::stoi(Payloads(Log("owner"), 'C').front());
        }
        owner->Kill();
        // The next owner reuses the log name "owner". Removing the killed owner's log keeps its
        // old ready record from being read as the new owner's.
        fs::remove(Log("owner"));

        // The new owner must still log "1", though the old owner died without cleaning up and, in
        // the second pass, its child still runs.
        auto next = StartOwner();
        Probe second(Runtime(), Log("second"), {jpeg.string()});
        EXPECT_EQ(second.WaitExit(), 0);
        ASSERT_TRUE(WaitUntil([&] { return !next->Messages().empty(); }));
        EXPECT_EQ(next->Messages(), std::vector<std::string>{"v" + jpeg.string()});
        // The owner is killed and its log removed, so the next pass starts from the same state as
        // the first.
        next->Kill();
        fs::remove(Log("owner"));
    }
}

TEST_F(ProgramStart, OwnerThatClosedNormallyLeavesTheChannel)
{
    auto owner = StartOwner();
    owner->Close();
    EXPECT_EQ(owner->WaitExit(), 0);
    // The same log removal as after a kill. The next start must take over the channel that the
    // closed owner left.
    fs::remove(Log("owner"));
    StartOwner();
}

TEST_F(ProgramStart, EveryStartWritesTheProgramPathForTurnkit)
{
    const fs::path config = dir_.path() / "config";
    const fs::path settings = config / "Norvale/Quillmark.conf";
    fs::create_directories(settings.parent_path());
    // The settings file starts with another Path, so the check below proves the start wrote its
    // own value rather than finding it already there.
    std::ofstream(settings) << "Path=/opt/moved/quillon\n";
    auto owner = StartOwner({{"XDG_CONFIG_HOME", config.string()}});
    owner->Close();
    // Read after Close, so the program has written its settings. fs::canonical resolves links, so
    // the comparison uses the probe's real path.
    EXPECT_EQ(
        QSettings(QString::fromStdString(settings.string()), QSettings::IniFormat).value("Path").toString(),
        QString::fromStdString(fs::canonical(ProbePath()).string()));
}

TEST_F(ProgramStart, BurstOfSendersDeliversEveryMessageOnce)
{
    constexpr int Senders = 20;
    std::vector<std::string> wanted;
    for (int i = 0; i < Senders; ++i)
        wanted.push_back("v" + MakeFile("burst" + std::to_string(i) + ".jpg").string());

    auto owner = StartOwner();
    std::vector<std::unique_ptr<Probe>> senders;
    // All senders are spawned one after another without waiting, so they reach the owner at about
    // the same time. Each gets its path without the leading "v".
    for (int i = 0; i < Senders; ++i)
        senders.push_back(std::make_unique<Probe>(Runtime(), Log("sender" + std::to_string(i)),
                                                  std::vector<std::string>{wanted[size_t(i)].substr(1)}));
    for (auto& sender : senders)
        EXPECT_EQ(sender->WaitExit(), 0);
    ASSERT_TRUE(WaitUntil([&] { return owner->Messages().size() >= wanted.size(); }));
    // A little longer: nothing may arrive twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto got = owner->Messages();
    // Sorting both sides compares them as multisets: equal means each message came exactly once,
    // in any order.
    std::sort(got.begin(), got.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted);
}

// A start that cannot go on says why, ends without a window and with a failure status that a script
// can see, and leaves the channel to the next start. Each case runs in a mount namespace of its own
// (a read-only mount stops the superuser too; a small tmpfs is a full disk).
TEST_F(ProgramStart, AStartThatCannotGoOnEndsWithAFailureStatus)
{
    enum class Disk
    {
        Plain,
        ReadOnly, // the folder named by at is mounted read-only
        Full,     // the data folder is a small tmpfs, filled up
    };
    struct Case
    {
        const char* name;
        Disk disk;
        const char* at;      // below the data folder: the folder mounted read-only
        bool catalogue;      // a catalogue in write-ahead-log mode is there before the start
        const char* blocker; // below the data folder: a file stands there; or random bytes in the catalogue
        char kind;           // how the probe logged the message: F fatal, Q the question, answered No
        const char* said;
    };
    const char* const common = "Norvale/Quillon/Common";
    const Case cases[] = {
        {"file where the data folder must be", Disk::Plain, "", false, ".", 'F',
         "a file stands where a folder must be"},
        {"file where its own folder must be", Disk::Plain, "", false, common, 'F',
         "a file stands where a folder must be"},
        {"damaged and not kept aside", Disk::Plain, "", false, "Norvale/Quillon/Common/qmdata.cch", 'Q',
         "damaged"},
        {"read-only folder, catalogue to be made", Disk::ReadOnly, ".", false, nullptr, 'F', "is read-only"},
        {"read-only folder, catalogue there", Disk::ReadOnly, common, true, nullptr, 'F', "is read-only"},
        {"full disk, catalogue to be made", Disk::Full, "", false, nullptr, 'F', "the disk is full"},
        {"full disk, catalogue there", Disk::Full, "", true, nullptr, 'F', "the disk is full"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own data folder and log, so nothing one case left behind reaches the
        // next.
        const fs::path data = files_.path() / ("data" + std::to_string(run));
        const fs::path log = Log("failing" + std::to_string(run++));
        const fs::path catalog = data / common / "qmdata.cch";
        // Prepares the case and starts the program, in the namespace; what went wrong in faults.
        const auto start = [&](std::vector<std::string>& faults) {
            // fault returns nothing, so "return fault(...)" ends the preparation at once. The
            // gathered faults are reported after the namespace run.
            const auto fault = [&](const std::string& what) { faults.push_back(what); };
            if (c.disk == Disk::Full) {
                fs::create_directories(data);
                // A 256 KiB tmpfs is mounted over the data folder before anything is written, so
                // the catalogue, the blocker and the filler all land on it.
                if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k") != 0)
                    return fault(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
            }
            if (c.catalogue) {
                fs::create_directories(catalog.parent_path());
                // The catalogue is a copy of qm.dat from beside the test binary. The sqlite3
                // command-line tool must be installed to switch it to write-ahead logging.
                fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "qm.dat", catalog);
                if (testsupport::RunProgram({"sqlite3", catalog.string(), "PRAGMA journal_mode=WAL;"}) != 0)
                    return fault("sqlite3 cannot switch the catalogue to write-ahead logging");
            }
            // A blocker of "." turns the data folder itself into a one-byte file. Any other
            // blocker path gets 9000 bytes of fixed noise, standing either where a folder must be
            // or in place of the catalogue.
            if (c.blocker && std::string(c.blocker) == ".") {
                testsupport::WriteFileBytes(data, {'x'});
            } else if (c.blocker) {
                fs::create_directories((data / c.blocker).parent_path());
                std::vector<uint8_t> noise(9000);
                for (size_t i = 0; i < noise.size(); ++i)
                    noise[i] = uint8_t(i * 7919 >> 3);
                testsupport::WriteFileBytes(data / c.blocker, noise);
            }
            if (c.disk == Disk::Full) {
                std::ofstream filler(data / "filler", std::ios::binary);
                const std::vector<char> block(4096, 'f');
                // Writes 4096-byte blocks, flushing each, until a write or flush fails, so the
                // tmpfs is full before the start. A catalogue copied earlier is already on it.
                while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
                }
            }
            if (c.disk == Disk::ReadOnly) {
                const fs::path folder = data / c.at;
                fs::create_directories(folder);
                // Binds the folder onto itself, then remounts just that bind with MS_RDONLY, so
                // only this folder turns read-only. With "." the whole data folder is read-only;
                // with common, only the catalogue's folder.
                if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                    return fault(std::string("cannot mount read-only: ") + std::strerror(errno));
            }
            Probe failing(Runtime(), log, {}, {}, {{"XDG_DATA_HOME", data.string()}});
            const std::optional<int> status = failing.WaitExit();
            // Anything but StartFailedCode fails the case, including a probe that did not end
            // within Patience.
            if (status != StartFailedCode)
                fault("status " + (status ? std::to_string(*status) : std::string("none: it did not end")));
            if (failing.Ready())
                fault("a window was shown");
            const std::vector<std::string> said = Payloads(log, c.kind);
            // Wants exactly one record of the case's kind, naming the catalogue's full path and
            // holding the case's words.
            if (said.size() != 1 || said[0].find(catalog.string()) == std::string::npos ||
                said[0].find(c.said) == std::string::npos)
                fault("said: " + (said.empty() ? std::string("nothing") : said[0]));
        };
        // The faults come back as strings and each becomes a non-fatal failure, so every case
        // runs.
        for (const std::string& fault : testsupport::InMountNamespace(start))
            ADD_FAILURE() << fault;
    }
    // After all the failing starts, a normal start must still get the channel.
    StartOwner();
}

TEST_F(ProgramStart, CatalogueThatCannotBeOpenedIsNamedAndADamagedOneMayBeKeptAside)
{
    const fs::path data = files_.path() / "data";
    const fs::path catalog = data / "Norvale/Quillon/Common/qmdata.cch";
    fs::create_directories(catalog.parent_path());

    // A FIFO in its place: the start ends on its own, no window, the FIFO untouched.
    ASSERT_EQ(mkfifo(catalog.c_str(), 0600), 0);
    {
        Probe fifo(Runtime(), Log("fifo"), {}, {}, {{"XDG_DATA_HOME", data.string()}});
        EXPECT_EQ(fifo.WaitExit(), StartFailedCode);
        EXPECT_FALSE(fifo.Ready());
        const auto fatal = Payloads(Log("fifo"), 'F');
        ASSERT_EQ(fatal.size(), 1u);
        // rfind(prefix, 0) == 0 tests that the message starts with MsgCanNotReadDatabase.
        EXPECT_EQ(fatal[0].rfind(MsgCanNotReadDatabase, 0), 0u) << fatal[0];
        EXPECT_NE(fatal[0].find(catalog.string()), std::string::npos) << fatal[0];
        EXPECT_NE(fatal[0].find("not a file"), std::string::npos) << fatal[0];
        EXPECT_TRUE(Payloads(Log("fifo"), 'Q').empty());
        // The pipe is still at the path: the failing start neither removed nor replaced it.
        EXPECT_TRUE(fs::is_fifo(catalog));
    }

    // Random bytes, kept aside on the user's word: the program starts with a new catalogue.
    fs::remove(catalog);
    std::vector<uint8_t> damaged(9000);
    for (size_t i = 0; i < damaged.size(); ++i)
        damaged[i] = uint8_t(i * 7919 >> 3);
    testsupport::WriteFileBytes(catalog, damaged);
    // QM_PROBE_START_ANEW makes the probe answer the question about the damaged catalogue with
    // Yes, so it keeps the file aside and goes on to show its window.
    auto started = std::make_unique<Probe>(
        Runtime(), Log("anew"), std::vector<std::string>{}, fs::path{},
        std::map<std::string, std::string>{{"XDG_DATA_HOME", data.string()}, {"QM_PROBE_START_ANEW", "1"}});
    ASSERT_TRUE(started->WaitReady());
    const auto asked = Payloads(Log("anew"), 'Q');
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind(MsgCanNotReadDatabase, 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find(catalog.string()), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("damaged"), std::string::npos) << asked[0];
    EXPECT_TRUE(Payloads(Log("anew"), 'F').empty());
    // Closed before the folder is listed, so the program has finished with both files.
    started->Close();
    std::vector<fs::path> kept;
    // Looks for files named "qmdata.cch.damaged-" plus a suffix. There must be exactly one,
    // holding the old bytes unchanged, while the catalogue path now holds a different file.
    for (const auto& entry : fs::directory_iterator(catalog.parent_path()))
        if (entry.path().filename().string().rfind("qmdata.cch.damaged-", 0) == 0)
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testsupport::ReadFileBytes(kept[0]), damaged);
    EXPECT_NE(testsupport::ReadFileBytes(catalog), damaged);
}

TEST(FileCommand, ImageArgumentsByExtension)
{
    struct Case
    {
        const char* argument;
        bool image;
    };
    // The extension alone decides, in any letter case, and only the last path component counts:
    // "/x.jpg/readme" is not an image even though a folder in it ends in .jpg.
    for (const Case& c : std::initializer_list<Case>{{"/x/a.jpg", true},
                                                     {"/x/a.JPEG", true},
                                                     {"a.tif", true},
                                                     {"/x/a.txt", false},
                                                     {"/x.jpg/readme", false},
                                                     {"/x/noext", false},
                                                     {"", false}})
        EXPECT_EQ(IsImageArgument(c.argument), c.image) << c.argument;
}
