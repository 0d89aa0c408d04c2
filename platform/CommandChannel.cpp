#include "platform/CommandChannel.h"

#include "platform/LocalPath.h"
#include "platform/XdgFolders.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* ChannelName = "Quillon_FileCommand";
// Longer display names (a Wayland socket's full path) are named by their hash, so that the socket's
// path stays within what a Unix socket address holds.
constexpr size_t MaxDisplayPart = 48;
// A sender that finds the lock held but nobody listening yet (the owner is still starting) tries
// again for this long.
constexpr int ConnectRetryMs = 2000;
constexpr int ConnectRetryStepMs = 20;
// A sender never hangs on an owner that stopped reading.
constexpr int SendTimeoutMs = 2000;

using Clock = std::chrono::steady_clock;

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool FromThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Reads one connection to its end of stream; nullopt when it is too long or not complete in time.
std::optional<std::string> ReadWhole(int fd)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(CommandReadDeadlineMs);
    std::string message;
    char buffer[8192];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            message.append(buffer, size_t(n));
            if (message.size() > MaxCommandSize)
                return std::nullopt;
            continue;
        }
        if (n == 0)
            return message;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::nullopt;
        const int wait = MsLeft(deadline);
        if (wait == 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) < 0 && errno != EINTR)
            return std::nullopt;
    }
}

// The channel's file name on display: the display's name with every byte that is not plainly
// safe in a file name written as %XX.
std::string ChannelFileName(const std::string& display)
{
    if (display.empty())
        return ChannelName;
    std::string part;
    for (const unsigned char c : display) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == ':') {
            part += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            part += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    if (part.size() > MaxDisplayPart) {
        uint64_t hash = 14695981039346656037ULL; // FNV-1a: the same name on every run
        for (const unsigned char c : display)
            hash = (hash ^ c) * 1099511628211ULL;
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        part = std::string("#") + text;
    }
    return std::string(ChannelName) + "-" + part;
}

} // namespace

std::string CommandDisplayName()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return wayland;
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x)
        return {};
    std::string display = x;
    // host:number.screen — the screens of one display share it.
    const size_t colon = display.rfind(':');
    const size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos)
        display.erase(dot);
    return display;
}

std::string CommandRuntimeFolder(std::string* error)
{
    const auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return std::string();
    };
    const QString runtime = XdgHome(TXdgHome::Runtime);
    const std::string folder =
        runtime.isEmpty() ? "/tmp/quillon-" + std::to_string(geteuid()) : LocalPath(runtime) + "/quillon";
    // A runtime folder that is named but not there yet (a session without one made for it) is made
    // private to this user, with every missing folder above it, rather than running without channel.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string above = folder.substr(0, slash);
        struct stat there
        {
        };
        if (stat(above.c_str(), &there) == 0)
            continue;
        if (mkdir(above.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("cannot create " + above + ": " + std::strerror(errno));
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + folder + ": " + std::strerror(errno));
    // In a shared /tmp the name may have been taken by someone else first: never use such a folder.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(folder + " is not a folder of its own: " + std::strerror(errno));
    struct stat st
    {
    };
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077))
        ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok ? folder : fail(folder + " is not private to this user");
}

TCommandMailslot::~TCommandMailslot()
{
    if (socket_ >= 0) {
        close(socket_);
        unlink(socketPath_.c_str());
    }
    if (lock_ >= 0)
        close(lock_);
}

std::unique_ptr<TCommandMailslot> TCommandMailslot::Create(TChannelOpen& result, std::string* error)
{
    return Create(CommandDisplayName(), result, error);
}

std::unique_ptr<TCommandMailslot> TCommandMailslot::Create(const std::string& display, TChannelOpen& result,
                                                           std::string* error)
{
    result = TChannelOpen::Failed;
    const auto fail = [error](const std::string& why) {
        if (error)
            *error = why + ": " + std::strerror(errno);
        return nullptr;
    };
    const std::string folder = CommandRuntimeFolder(error);
    if (folder.empty())
        return nullptr;
    std::unique_ptr<TCommandMailslot> slot(new TCommandMailslot);
    // Close-on-exec: a program started from Quillon must not keep the channel after Quillon ended.
    const std::string name = ChannelFileName(display);
    slot->lock_ = open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (slot->lock_ < 0)
        return fail("cannot open the lock file in " + folder);
    if (flock(slot->lock_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            result = TChannelOpen::AlreadyExists;
            return nullptr;
        }
        return fail("cannot lock the lock file in " + folder);
    }

    // Holding the lock, any socket file left is a dead owner's.
    const std::string path = folder + "/" + name;
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        errno = ENAMETOOLONG;
        return fail("cannot name the socket " + path);
    }
    unlink(path.c_str());
    slot->socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (slot->socket_ < 0)
        return fail("cannot make a socket");
    if (bind(slot->socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int bindError = errno;
        close(slot->socket_);
        slot->socket_ = -1;
        errno = bindError;
        return fail("cannot open the socket " + path);
    }
    slot->socketPath_ = path;
    if (listen(slot->socket_, SOMAXCONN) != 0)
        return fail("cannot listen on " + path);
    result = TChannelOpen::Created;
    return slot;
}

std::optional<std::string> TCommandMailslot::ReadMessage()
{
    for (;;) {
        const int fd = accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return std::nullopt;
        }
        std::optional<std::string> message;
        if (FromThisUser(fd))
            message = ReadWhole(fd);
        close(fd);
        if (message && !message->empty())
            return message;
    }
}

TCommandEvent::TCommandEvent(const TCommandMailslot& mailslot)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || stop_ < 0)
        return;
    // Edge-triggered: one wake-up per arrival burst, not one per wait while connections are queued.
    epoll_event slot{};
    slot.events = EPOLLIN | EPOLLET;
    slot.data.u32 = 0;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.u32 = 1;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, mailslot.Handle(), &slot) != 0 ||
        epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop) != 0) {
        close(epoll_);
        epoll_ = -1;
    }
}

TCommandEvent::~TCommandEvent()
{
    if (epoll_ >= 0)
        close(epoll_);
    if (stop_ >= 0)
        close(stop_);
}

TCommandEvent::TWait TCommandEvent::Wait()
{
    if (!Valid())
        return TWait::Failed;
    for (;;) {
        epoll_event events[2];
        const int n = epoll_wait(epoll_, events, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return TWait::Failed;
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u32 == 1)
                return TWait::Stopped;
        }
        if (n > 0)
            return TWait::Signalled;
    }
}

void TCommandEvent::Stop()
{
    if (stop_ < 0)
        return;
    // Never read back: the event fd stays readable, so every later wait ends too.
    const uint64_t one = 1;
    while (write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool SendCommand(const std::string& message)
{
    return SendCommand(CommandDisplayName(), message);
}

bool SendCommand(const std::string& display, const std::string& message)
{
    const std::string folder = CommandRuntimeFolder();
    sockaddr_un address;
    if (folder.empty() || !FillAddress(folder + "/" + ChannelFileName(display), address))
        return false;

    const auto deadline = Clock::now() + std::chrono::milliseconds(ConnectRetryMs);
    int fd = -1;
    for (;;) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const timeval timeout{SendTimeoutMs / 1000, (SendTimeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        close(fd);
        if ((error != ECONNREFUSED && error != ENOENT && error != EINTR) || MsLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(ConnectRetryStepMs));
    }

    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        sent += size_t(n);
    }
    // The queued bytes stay readable for the owner after this end is closed.
    close(fd);
    return true;
}

} // namespace platform
