// The single-instance command channel: the running instance owns it, a second start hands its file
// over through it and ends.
//
// Who owns the channel is decided by an exclusive flock on a lock file in a private per-user runtime
// folder; the kernel drops the lock when the owner dies, however it dies, so a crashed instance never
// blocks the next start. The owner listens on a Unix socket beside the lock file; one connection
// carries one message (the bytes up to the sender's end of stream). Only the same user may send.
// There is one channel per display (X display or Wayland display): a start on another display gets
// a window of its own there rather than handing its file to a window it cannot see.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

// Largest message the owner accepts; a longer one is dropped whole.
inline constexpr size_t MaxCommandSize = 64 * 1024;
// How long the owner waits for one message to be complete before it drops it.
inline constexpr int CommandReadDeadlineMs = 500;

// $XDG_RUNTIME_DIR/quillon, or /tmp/quillon-<uid> without a runtime folder; created with mode 0700,
// and so is a runtime folder that is named but missing. Empty, with the reason in error, when it
// cannot be made or made private to this user (a name of someone else's, or not a folder).
std::string CommandRuntimeFolder(std::string* error = nullptr);

// The display this process shows its windows on, as the channel's key: WAYLAND_DISPLAY when set,
// else DISPLAY without its screen number (":0.1" is the display ":0"); empty without either.
std::string CommandDisplayName();

enum class TChannelOpen
{
    Created,       // this process owns the channel
    AlreadyExists, // another live process owns it
    Failed,        // no private runtime folder, or the socket could not be made
};

// The receiving end, held by the running instance from start to end.
class TCommandMailslot
{
public:
    ~TCommandMailslot();
    TCommandMailslot(const TCommandMailslot&) = delete;
    TCommandMailslot& operator=(const TCommandMailslot&) = delete;

    // The channel of this user on display (a CommandDisplayName) when nobody owns it; result says why
    // there is none, and error (when given) what failed.
    static std::unique_ptr<TCommandMailslot> Create(const std::string& display, TChannelOpen& result,
                                                    std::string* error = nullptr);
    // The channel of this process's display.
    static std::unique_ptr<TCommandMailslot> Create(TChannelOpen& result, std::string* error = nullptr);

    // The next queued message; nullopt when none is queued. Messages from another user, empty ones,
    // ones longer than MaxCommandSize and ones not complete within CommandReadDeadlineMs are dropped,
    // and the next one is tried. Never blocks longer than the deadline per queued connection.
    std::optional<std::string> ReadMessage();

    // The listening socket (non-blocking), for the doorbell.
    int Handle() const { return socket_; }

private:
    TCommandMailslot() = default;
    int lock_ = -1;
    int socket_ = -1;
    std::string socketPath_;
};

// The doorbell of a mailslot: Wait returns once for every burst of new connections (several quick
// arrivals may wake it only once, like an auto-reset event), so the reader must drain the mailslot
// each time. Stop makes the current and every later Wait return Stopped; the mailslot must outlive
// the waits.
class TCommandEvent
{
public:
    explicit TCommandEvent(const TCommandMailslot& mailslot);
    ~TCommandEvent();
    TCommandEvent(const TCommandEvent&) = delete;
    TCommandEvent& operator=(const TCommandEvent&) = delete;

    enum class TWait
    {
        Signalled,
        Stopped,
        Failed,
    };
    TWait Wait();
    void Stop();
    bool Valid() const { return epoll_ >= 0 && stop_ >= 0; }

private:
    int epoll_ = -1;
    int stop_ = -1;
};

// Sends one message to the owner of this user's channel on display; false when it could not be
// delivered whole. Waits a short while for an owner that holds the lock but is not listening yet.
bool SendCommand(const std::string& display, const std::string& message);
// The same on this process's display.
bool SendCommand(const std::string& message);

} // namespace platform
