// Fixture helpers shared by the test executables.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder below the test run's temporary root, removed with the object.
// Refuses to delete anything outside that root.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The temporary root that HOME and the XDG folders point into for this test run.
const std::filesystem::path& TestRoot();

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR into a new
// temporary root, so that no test touches the real user's files, and SANE at its test backend.
// Called by the test mains.
void IsolateEnvironment();

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A corpus file copied into dir (the corpus is read-only). When the file is missing the test fails
// and the path is empty. CorpusDir fails the test too when the corpus folder is missing.
std::filesystem::path CopyCorpusFile(const std::string& name, const std::filesystem::path& dir);
std::filesystem::path CorpusDir();

// Runs a command line built from separate arguments (no shell); returns its exit status and
// fills output with what it wrote to stdout. Used to ask oracles such as exiftool.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);
bool HaveProgram(const std::string& name);

// Runs a program (no shell, its output dropped) once to its end, timing it; then prepare() and another
// run, killed with SIGKILL at a random moment of that time (a fixed seed), and killed(), for each of
// runs. prepare() also comes before the first run, whole() after it. False when the whole run did not
// exit with 0.
bool RunAndKill(const std::vector<std::string>& args, int runs, const std::function<void()>& prepare,
                const std::function<void()>& whole, const std::function<void()>& killed);
// Runs body in a child process with a mount namespace of its own (as root, or as root of a user
// namespace of its own), so that it may mount file systems that vanish with it. What the child
// finds wrong comes back as lines of text; a child that cannot mount says so as a failure.
std::vector<std::string> InMountNamespace(const std::function<void(std::vector<std::string>&)>& body);

// The number of a process that has ended (the writer of a stray temporary file, gone).
int EndedProcess();
// The time now: the start of a program started after what the test made so far, for
// platform::RemoveLeftover.
timespec Now();

// Every tag exiftool reads from file ("-a -G1 -s -n -m"), as "[Group] Tag" (one blank between group and
// tag) to its value. Empty when exiftool is missing or reads nothing.
std::map<std::string, std::string> ExiftoolTags(const std::filesystem::path& file);


} // namespace testsupport
