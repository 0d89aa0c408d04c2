// A helper program of ours run on one file out of harm's way: it gets the file as an open descriptor
// (never a name), runs under limits with a private temporary folder, and is killed at its deadline.
// The folder carries a mark of ours naming this program; it goes when the child ends, when the
// program is ended by SIGTERM or SIGINT, and, after a SIGKILL, at the program's next start. The
// decoder child is its one user.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The folder of the running executable (the program folder, in the build tree and when installed).
std::string ProgramFolder();

struct TChildStart
{
    std::string Program; // full path of the executable
    std::vector<std::string> Arguments;
    // Opened here read-only; the child gets it as descriptor 3 and nothing else of ours.
    std::string InputPath;
    // RLIMIT_AS and RLIMIT_FSIZE of the child; 0 leaves the limit as it is.
    uint64_t AddressSpace = 0;
    uint64_t FileSize = 0;
    // Variables that name the child's private temporary folder (TMPDIR always does); the rest of the
    // environment is ours.
    std::vector<std::string> TemporaryVariables;
    // The child's own time: from its start, less what it spent waiting for a processor while the
    // machine ran other work, so that a busy machine does not use it up (a child that sleeps or
    // hangs is charged all of its time). Reads that have not finished by then kill the child; so
    // does waiting for a processor beyond several times the deadline.
    std::chrono::milliseconds Deadline{20000};
};

struct TChildEnd
{
    bool Exited = false; // exit code in Code; otherwise killed by the signal in Code
    int Code = 0;
    bool TimedOut = false; // we killed it at its deadline
    // How long it ran, and how much of that it waited for a processor (the machine's other work).
    std::chrono::milliseconds Wall{0};
    std::chrono::milliseconds Queued{0};
};

// Whether at least one processor's worth of time stays idle over the next look (/proc/stat); true
// when the system does not say.
bool ProcessorFree(std::chrono::milliseconds look);

// Removes the temporary folders of children whose program is gone (it was killed before it could
// remove them): only folders that carry our mark, owned by this user, whose mark names a program
// that no longer runs. For the program's start.
void RemoveLeftoverChildFolders();

class TChildProcess
{
public:
    // Starts the child. nullptr with the reason when the file cannot be opened or the process not made;
    // error (when given) then holds the errno of the failure.
    static std::unique_ptr<TChildProcess> Start(const TChildStart& start, std::string& reason,
                                                int* error = nullptr);
    // Kills a child still running, waits for it and removes its temporary folder.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Reads exactly n bytes of the child's standard output before the deadline; false with the reason
    // when the output ended first or the deadline passed (the child is then killed).
    bool Read(void* buf, size_t n, std::string& reason);
    // Waits for the child to end (killing it at the deadline), removes its temporary folder and says
    // how it ended. Called once.
    TChildEnd Finish();

    const std::string& TemporaryFolder() const { return folder_; }

private:
    TChildProcess() = default;
    // Milliseconds to the deadline, at least 0; refresh reads again how long the child waited for a
    // processor (a read of /proc: done when a wait ran out, not before each read).
    int Remaining(bool refresh);
    // The time the child has waited for a processor so far, as far as the system tells.
    void ReadQueued();
    void Kill();
    void Forget(); // removes the folder and its entry among the live children

    int pid_ = -1;
    int output_ = -1;
    int pidfd_ = -1;
    bool timedOut_ = false;
    bool finished_ = false;
    TChildEnd end_;
    int live_ = -1; // entry among the live children, for the end-signal handler
    std::string folder_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds deadline_{0};
    std::chrono::nanoseconds queued_{0};
};

} // namespace platform
