// The program that the child-folder tests end: it starts argv[1] children in the temporary folder
// TMPDIR names, each writing into its own folder and then blocking, says "running" on the descriptor
// argv[2] names, and waits to be ended.
#include "platform/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "child host: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    if (argc != 3 || !tmp)
        return Fail("usage: TMPDIR=folder qm_child_host children report-descriptor");
    const fs::path blocker = fs::path(tmp) / "blocker";
    if (::mkfifo(blocker.c_str(), 0600) != 0)
        return Fail("no FIFO");
    const fs::path picture = fs::path(tmp) / "picture.psd";
    std::ofstream(picture) << '8';
    std::vector<std::unique_ptr<platform::TChildProcess>> children;
    for (int i = 0; i < std::atoi(argv[1]); ++i) {
        platform::TChildStart start;
        start.Program = "/bin/sh";
        // A decoder's cache in its folder, then a wait for a word that never comes.
        start.Arguments = {"-c", "echo pixels > magick-cache; echo ready; read word < \"$0\"",
                           blocker.string()};
        start.InputPath = picture.string();
        start.Deadline = std::chrono::hours(1);
        std::string reason;
        children.push_back(platform::TChildProcess::Start(start, reason));
        if (!children.back())
            return Fail(reason);
        char ready[6];
        if (!children.back()->Read(ready, sizeof ready, reason))
            return Fail(reason);
    }
    const int fd = std::atoi(argv[2]);
    if (::write(fd, "running", 7) != 7)
        return Fail("cannot report");
    ::close(fd);
    for (;;)
        ::pause();
}
