// SANE's test backend in the tests (IsolateEnvironment points SANE at it): the settings each test
// starts from, and scanimage as the oracle of what its images look like.
#pragma once

#include "TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using TSaneOptions = std::vector<std::pair<std::string, std::string>>;

// The test backend keeps its settings while the process runs: each test starts from these (its
// defaults; three-pass is set in colour mode, where it is active).
// The exit status with which a test says it was skipped after the fact; CTest counts it as skipped.
constexpr int SkippedExitCode = 77;

// The test backend ends its reader thread by asynchronous cancellation. When a failure status comes
// back before the reader is under way, the cancel can land inside malloc, and sane_cancel then waits
// for a thread that can never exit (seen a few times in a hundred runs under load). That hang is the
// backend's and cannot be undone from here: while this guard lives, a call that has not returned
// within the time ends the test program as skipped rather than holding the whole run.
class TBackendHangGuard
{
public:
    explicit TBackendHangGuard(std::chrono::seconds limit = std::chrono::seconds(60))
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "SANE's test backend hung in sane_cancel; the test is skipped\n");
                  std::_Exit(SkippedExitCode);
              }
          })
    {
    }
    ~TBackendHangGuard()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    TBackendHangGuard(const TBackendHangGuard&) = delete;
    TBackendHangGuard& operator=(const TBackendHangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_; // last: it starts once the members it uses are made
};

inline const TSaneOptions TestBackendBaseline = {
    {"mode", "Color"},    {"three-pass", "no"},   {"mode", "Gray"},
    {"depth", "8"},       {"hand-scanner", "no"}, {"read-return-value", "Default"},
    {"read-delay", "no"}, {"read-limit", "no"},   {"test-picture", "Solid black"},
    {"resolution", "50"}, {"tl-x", "0"},          {"tl-y", "0"},
    {"br-x", "80"},       {"br-y", "100"},
};

// An image as scanimage writes it in PNM form: the pixel bytes after the header (P4 one bit a
// pixel with 1 black, P5/P6 samples of one or two bytes, the two-byte ones big-endian).
struct TPnm
{
    std::string Magic;
    int Width = 0;
    int Height = 0;
    int MaxValue = 1;
    std::vector<uint8_t> Pixels;
};

inline std::optional<TPnm> ScanimagePnm(const std::string& device, const TSaneOptions& options)
{
    std::vector<std::string> args{"scanimage", "-d", device, "--format=pnm"};
    for (const auto& [name, value] : options) {
        // The one-letter options of the scan area (-x width, -y height) take their value apart.
        if (name.size() == 1) {
            args.push_back("-" + name);
            args.push_back(value);
        } else {
            args.push_back("--" + name + "=" + value);
        }
    }
    std::string out;
    if (RunProgram(args, &out) != 0)
        return std::nullopt;
    std::istringstream in(out);
    TPnm pnm;
    in >> pnm.Magic;
    // Comment lines ("# SANE data follows") may stand between the fields.
    const auto field = [&in](int& value) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> value;
    };
    field(pnm.Width);
    field(pnm.Height);
    if (pnm.Magic != "P4")
        field(pnm.MaxValue);
    in.get(); // the one white-space character before the pixels
    if (!in)
        return std::nullopt;
    pnm.Pixels.assign(out.begin() + std::streamoff(in.tellg()), out.end());
    return pnm;
}

} // namespace testsupport
