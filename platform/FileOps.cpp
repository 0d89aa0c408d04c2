#include "platform/FileOps.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool Failed(std::string* error, const char* what, const std::string& path)
{
    if (error)
        *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool MakeFolder(const std::string& path, std::string* error)
{
    return ::mkdir(path.c_str(), 0777) == 0 || Failed(error, "cannot create folder", path);
}

bool RemoveEmptyFolder(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

bool RemoveFile(const std::string& path, std::string* error)
{
    return ::unlink(path.c_str()) == 0 || Failed(error, "cannot remove", path);
}

bool SetFileMode(const std::string& path, mode_t mode, std::string* error)
{
    return ::chmod(path.c_str(), mode & 07777) == 0 || Failed(error, "cannot set the mode of", path);
}

} // namespace platform
