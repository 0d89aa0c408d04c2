/*
 * Tests the command channel, in which one process owns a display's mailslot, made by
 * TCommandMailslot::Create, and reads with ReadMessage what other starts send with SendCommand.
 * ChannelTest points XDG_RUNTIME_DIR at a fresh folder and unsets both display variables, so
 * Create and SendCommand without a display use the socket Quillon_FileCommand under
 * runtime/quillon that Connect dials. The tests also cover the runtime folder checks, the size cap
 * and read deadline, and the TCommandEvent doorbell. Tests that need another user skip unless run
 * as root.
 */
#include "platform/CommandChannel.h"

#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::TChannelOpen;
using platform::TCommandEvent;
using platform::TCommandMailslot;

namespace {

// Points XDG_RUNTIME_DIR at a fresh folder for one test and back afterwards.
class ChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // No display: the channel without a display part in its name, which Connect reaches.
        for (auto& [name, value] : displays_) {
            const char* set = std::getenv(name);
            value = set ? std::optional<std::string>(set) : std::nullopt;
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        // Variables that were unset before need no action here, because SetUp already unset all of
        // them.
        for (const auto& [name, value] : displays_)
            if (value)
                setenv(name, value->c_str(), 1);
    }

    // Returns the new owner or null; the EXPECT only records the failure, so callers still
    // ASSERT_TRUE on the result.
    std::unique_ptr<TCommandMailslot> Own()
    {
        TChannelOpen result;
        auto slot = TCommandMailslot::Create(result);
        EXPECT_EQ(result, TChannelOpen::Created);
        return slot;
    }

    // The same folder that CommandRuntimeFolder is expected to return, as RuntimeFolderIsPrivate
    // checks.
    fs::path Folder() const { return runtime_.path() / "quillon"; }

    // A raw connection to the channel, for senders that misbehave; -1 when refused. No gtest
    // macros: a forked child calls it too.
    int Connect() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (Folder() / "Quillon_FileCommand").string();
        // At most sizeof sun_path - 1 bytes are copied into the zeroed address, so its last byte
        // stays a terminator.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // Refused when no owner listens on the socket; the descriptor is closed so none leaks into
        // a forked child.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    testsupport::TempDir runtime_;
    std::string oldRuntime_;
    std::pair<const char*, std::optional<std::string>> displays_[2] = {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}};
};

} // namespace

TEST_F(ChannelTest, OneOwnerAtATimeAndTheNextOneAfterIt)
{
    auto first = Own();
    ASSERT_TRUE(first);
    TChannelOpen second;
    // While the first owner lives, a second Create gives null with AlreadyExists; once it is
    // reset, the name can be owned again.
    EXPECT_FALSE(TCommandMailslot::Create(second));
    EXPECT_EQ(second, TChannelOpen::AlreadyExists);
    first.reset();
    EXPECT_TRUE(Own());
}

// One channel per display: an owner on one display does not keep a start on another from owning
// that display's channel, and each display's messages reach its own owner only.
TEST_F(ChannelTest, EachDisplayHasAChannelOfItsOwn)
{
    // Besides X and Wayland names, there is a 165-byte path and one with a blank, a slash and a
    // percent sign, and each must still get a channel of its own.
    const std::string displays[] = {":0", ":99", "wayland-0", "/run/user/1000/" + std::string(150, 'w'), "a b/%"};
    std::vector<std::unique_ptr<TCommandMailslot>> owners;
    for (const std::string& display : displays) {
        SCOPED_TRACE(display);
        TChannelOpen result;
        owners.push_back(TCommandMailslot::Create(display, result));
        ASSERT_TRUE(owners.back());
        EXPECT_EQ(result, TChannelOpen::Created);
        EXPECT_FALSE(TCommandMailslot::Create(display, result));
        EXPECT_EQ(result, TChannelOpen::AlreadyExists);
    }
    // Each message carries its own display name, so a message read by the wrong owner shows up as
    // a wrong text.
    for (const std::string& display : displays)
        ASSERT_TRUE(platform::SendCommand(display, "v/photos/" + display));
    for (size_t i = 0; i < owners.size(); ++i) {
        EXPECT_EQ(owners[i]->ReadMessage(), "v/photos/" + displays[i]);
        // A nullopt after the one message shows that no other display's message reached this
        // owner.
        EXPECT_EQ(owners[i]->ReadMessage(), std::nullopt);
    }
}

TEST(CommandDisplayName, WaylandFirstThenTheXDisplayWithoutItsScreen)
{
    // The screen part after the last dot is dropped (":0.1" gives ":0"); an empty WAYLAND_DISPLAY
    // falls back to DISPLAY; both unset or empty give "".
    const struct
    {
        const char* wayland; // null: not set
        const char* x;
        const char* name;
    } cases[] = {
        {nullptr, ":0", ":0"},
        {nullptr, ":0.1", ":0"},
        {nullptr, "host.example:10.0", "host.example:10"},
        {"", ":1", ":1"},
        {"wayland-0", ":0", "wayland-0"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    // This test has no fixture, so it saves and restores both variables itself.
    std::optional<std::string> saved[2];
    const char* names[] = {"WAYLAND_DISPLAY", "DISPLAY"};
    for (int i = 0; i < 2; ++i)
        if (const char* value = std::getenv(names[i]))
            saved[i] = value;
    for (const auto& c : cases) {
        const char* values[] = {c.wayland, c.x};
        for (int i = 0; i < 2; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(platform::CommandDisplayName(), c.name)
            << (c.wayland ? c.wayland : "(unset)") << " / " << (c.x ? c.x : "(unset)");
    }
    for (int i = 0; i < 2; ++i)
        saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

TEST_F(ChannelTest, MessagesArriveWholeInOrderAndFaultyOnesAreDropped)
{
    auto slot = Own();
    ASSERT_TRUE(slot);
    struct Case
    {
        const char* name;
        std::string sent;
        bool delivered;
    };
    // The length 14 keeps the embedded NUL, which a plain literal would cut off at "v/x/\xff\xfe
    // a".
    const std::string binary("v/x/\xff\xfe a\0b.jpg", 14);
    // The exact-cap case is MaxCommandSize bytes ("v" plus MaxCommandSize - 1) and is delivered;
    // one more byte is dropped, and so is an empty message.
    const Case cases[] = {
        {"short", "s", true},
        {"path with blanks and bytes that are no UTF-8", binary, true},
        {"empty", "", false},
        {"exactly the cap", "v" + std::string(platform::MaxCommandSize - 1, 'a'), true},
        {"one byte over the cap", "v" + std::string(platform::MaxCommandSize, 'b'), false},
        {"last", "v/last.jpg", true},
    };
    // Every send reports success, dropped messages too, so dropping happens on the reading side;
    // all are queued before any read.
    for (const Case& c : cases)
        EXPECT_TRUE(platform::SendCommand(c.sent)) << c.name;
    // Reads must return exactly the delivered messages in send order, so a dropped message leaves
    // no gap or leftover.
    for (const Case& c : cases) {
        if (!c.delivered)
            continue;
        SCOPED_TRACE(c.name);
        const auto message = slot->ReadMessage();
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, c.sent);
    }
    EXPECT_FALSE(slot->ReadMessage());
}

TEST_F(ChannelTest, ASenderThatNeverFinishesCostsOnlyTheDeadline)
{
    auto slot = Own();
    ASSERT_TRUE(slot);
    // This connection sends six bytes and then stays open without finishing, ahead of a
    // well-formed "s".
    const int stalled = Connect();
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(send(stalled, "v/half", 6, 0), 6);
    ASSERT_TRUE(platform::SendCommand("s"));

    const auto start = std::chrono::steady_clock::now();
    const auto message = slot->ReadMessage();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "s");
    // ReadMessage waits about CommandReadDeadlineMs on the stalled sender before it reads "s",
    // with 50 ms of slack below and three times the deadline above.
    EXPECT_GE(took, std::chrono::milliseconds(platform::CommandReadDeadlineMs - 50));
    EXPECT_LT(took, std::chrono::milliseconds(platform::CommandReadDeadlineMs * 3));
    close(stalled);
}

TEST_F(ChannelTest, RuntimeFolderIsPrivate)
{
    // Made with 0700; an own folder that was opened up is closed again.
    ASSERT_EQ(platform::CommandRuntimeFolder(), Folder().string());
    // Masking with perms::all leaves the mode bits, which must equal 0700.
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Opening the folder to 0777 and asking again must set it back to 0700.
    fs::permissions(Folder(), fs::perms::all);
    ASSERT_EQ(platform::CommandRuntimeFolder(), Folder().string());
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A symbolic link in its place, or a file, is never used.
    fs::remove(Folder());
    testsupport::TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), Folder());
    // With a symlink in its place, the folder is reported as "", Create fails with Failed, and
    // SendCommand returns false.
    EXPECT_EQ(platform::CommandRuntimeFolder(), "");
    TChannelOpen result;
    EXPECT_FALSE(TCommandMailslot::Create(result));
    EXPECT_EQ(result, TChannelOpen::Failed);
    EXPECT_FALSE(platform::SendCommand("s"));
    fs::remove(Folder());
    testsupport::WriteFileBytes(Folder(), {'x'});
    EXPECT_EQ(platform::CommandRuntimeFolder(), "");
}

TEST_F(ChannelTest, RuntimeFolderOfAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    fs::create_directory(Folder());
    // Handing the folder to another user id must make CommandRuntimeFolder refuse it.
    ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::CommandRuntimeFolder(), "");
}

TEST_F(ChannelTest, MessagesOfAnotherUserAreDropped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    auto slot = Own();
    ASSERT_TRUE(slot);
    // Opened up on purpose, so that only the owner's own check stands in the way.
    fs::permissions(Folder(), fs::perms::all);
    fs::permissions(Folder() / "Quillon_FileCommand", fs::perms::all);
    const pid_t child = fork();
    // The child reports through its exit code: 2 when switching user fails, 3 when connect fails,
    // 4 when the send is short. A 0 means the bytes went out, yet the owner must still read only
    // the later "s".
    if (child == 0) {
        // From inside the folder: the test root above it is closed to other users.
        if (chdir(Folder().c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A relative name works because the child changed into the folder first.
        std::strcpy(address.sun_path, "Quillon_FileCommand");
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(3);
        _exit(send(fd, "v/etc/passwd.jpg", 16, 0) == 16 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(platform::SendCommand("s"));
    const auto message = slot->ReadMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "s");
    EXPECT_FALSE(slot->ReadMessage());
}

TEST_F(ChannelTest, DoorbellRingsForArrivalsAndStopsOnRequest)
{
    auto slot = Own();
    ASSERT_TRUE(slot);
    TCommandEvent event(*slot);
    ASSERT_TRUE(event.Valid());

    // A message queued before anyone waits still rings.
    ASSERT_TRUE(platform::SendCommand("s"));
    // A message queued before Wait is called still makes Wait return Signalled.
    EXPECT_EQ(event.Wait(), TCommandEvent::TWait::Signalled);
    ASSERT_TRUE(slot->ReadMessage());

    TCommandEvent::TWait seen = TCommandEvent::TWait::Failed;
    // seen is written by the thread and read only after join.
    std::thread waiter([&] { seen = event.Wait(); });
    ASSERT_TRUE(platform::SendCommand("s"));
    waiter.join();
    EXPECT_EQ(seen, TCommandEvent::TWait::Signalled);

    // A stop reaches a thread that waits with nothing queued, and every later wait.
    ASSERT_TRUE(slot->ReadMessage());
    std::thread stopped([&] { seen = event.Wait(); });
    // The pause gives the thread time to block in Wait with nothing queued, so Stop has to wake a
    // waiting thread; later waits also return Stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Stop();
    stopped.join();
    EXPECT_EQ(seen, TCommandEvent::TWait::Stopped);
    EXPECT_EQ(event.Wait(), TCommandEvent::TWait::Stopped);
}

TEST_F(ChannelTest, AMissingRuntimeFolderIsMadePrivateAndAnUnmakeableOneIsReported)
{
    // A plain file, so that "file/run" cannot be created under it.
    testsupport::WriteFileBytes(runtime_.path() / "file", {'x'});
    const struct
    {
        const char* name;
        const char* runtime; // below the test folder
        bool opens;
    } cases[] = {
        {"missing", "run", true},
        {"missing with the folder above it", "user/1000", true},
        {"below a file", "file/run", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path runtime = runtime_.path() / c.runtime;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        TChannelOpen result;
        std::string error;
        // On failure, error must name the runtime path that could not be made.
        auto slot = TCommandMailslot::Create(result, &error);
        EXPECT_EQ(slot != nullptr, c.opens) << error;
        if (!c.opens) {
            EXPECT_EQ(result, TChannelOpen::Failed);
            EXPECT_NE(error.find(runtime.string()), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(result, TChannelOpen::Created);
        // Walks up from runtime/quillon to the test root, so every folder Create made, such as
        // user and user/1000, must be 0700.
        for (fs::path made = runtime / "quillon"; made != runtime_.path(); made = made.parent_path())
            EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
        EXPECT_TRUE(platform::SendCommand("s"));
        EXPECT_EQ(slot->ReadMessage(), "s");
    }
}
