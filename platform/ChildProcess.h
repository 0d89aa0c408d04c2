// A helper program of ours run on one file out of harm's way: it gets the file as an open descriptor
// (never a name), runs under limits with a private temporary folder, and is killed at its deadline.
// The decoder child is its one user.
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
    // From the start: reads that have not finished by then kill the child.
    std::chrono::milliseconds Deadline{20000};
};

struct TChildEnd
{
    bool Exited = false; // exit code in Code; otherwise killed by the signal in Code
    int Code = 0;
    bool TimedOut = false; // we killed it at its deadline
};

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
    int Remaining() const; // milliseconds to the deadline, at least 0
    void Kill();

    int pid_ = -1;
    int output_ = -1;
    int pidfd_ = -1;
    bool timedOut_ = false;
    bool finished_ = false;
    TChildEnd end_;
    std::string folder_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace platform
