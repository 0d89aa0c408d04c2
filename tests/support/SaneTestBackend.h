// SANE's test backend and the tests' stand-in (IsolateEnvironment points SANE at them): the settings
// each test starts from, and scanimage as the oracle of what the test backend's images look like.
#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using TSaneOptions = std::vector<std::pair<std::string, std::string>>;

// The test backend keeps its settings while SANE runs, and SANE is started anew whenever the
// scanners are listed with none open: each test starts from these (its defaults; three-pass is set
// in colour mode, where it is active). Its images are compared with
// scanimage's; its failures are not used, as its reader thread can hang when a failure comes back
// early. Failures, slow scans and drivers that never return come from the tests' own stand-in
// (tests/sane/StandinBackend.cpp), which has no thread.
inline const TSaneOptions TestBackendBaseline = {
    {"mode", "Color"},    {"three-pass", "no"},   {"mode", "Gray"},
    {"depth", "8"},       {"hand-scanner", "no"}, {"read-return-value", "Default"},
    {"read-delay", "no"}, {"read-limit", "no"},   {"test-picture", "Solid black"},
    {"resolution", "50"}, {"tl-x", "0"},          {"tl-y", "0"},
    {"br-x", "80"},       {"br-y", "100"},
};

// The scanners SANE finds while the object lives: the tests' dll.conf names only the backends
// given, and its own list again afterwards. A scanner "switched on" is a backend added between two
// listings.
class TSaneConfig
{
public:
    explicit TSaneConfig(const std::vector<std::string>& backends)
        : file_(std::filesystem::path(std::getenv("SANE_CONFIG_DIR")) / "dll.conf"),
          old_(ReadFileBytes(file_))
    {
        Enable(backends);
    }
    ~TSaneConfig() { WriteFileBytes(file_, old_); }
    TSaneConfig(const TSaneConfig&) = delete;
    TSaneConfig& operator=(const TSaneConfig&) = delete;

    void Enable(const std::vector<std::string>& backends)
    {
        std::string text;
        for (const std::string& backend : backends)
            text += backend + "\n";
        WriteFileBytes(file_, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path file_;
    std::vector<uint8_t> old_;
};

inline constexpr const char* StandinDevice = "standin:0";
inline const TSaneOptions StandinBaseline = {
    {"mode", "Gray"},    {"resolution", "50"}, {"read-status", "SANE_STATUS_GOOD"},
    {"read-delay", "0"}, {"hang", "none"},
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
