#include "platform/ReplaceAside.h"

#include "platform/FileOps.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SafeWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string ErrnoText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

bool ReplaceAside(const std::string& path, const TContentsFromOriginal& make, std::string* error,
                  TReplaceAsideObserver* observer)
{
    const std::string target = ResolvedPath(path);
    if (target.empty()) {
        SetError(error, ErrnoText("cannot open", path));
        return false;
    }
    struct stat original
    {
    };
    if (::stat(target.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) {
        SetError(error, "not a regular file: " + path);
        return false;
    }

    std::string aside;
    bool moved = false;
    for (unsigned n = 0; n < 100000 && !moved; ++n) {
        aside = target + std::to_string(n);
        if (RenameNoReplace(target, aside))
            moved = true;
        else if (errno != EEXIST)
            break;
    }
    if (!moved) {
        SetError(error, ErrnoText("cannot rename", path));
        return false;
    }

    bool ok = !observer || observer->MovedAside(aside);
    if (!ok)
        SetError(error, "interrupted");
    TFileBytes bytes;
    if (ok) {
        const auto original = TReadOnlyFile::Open(aside, error);
        ok = original && original->ReadWhole(bytes, error);
    }
    std::optional<std::span<const uint8_t>> contents;
    if (ok) {
        contents = make(bytes.View(), error);
        ok = contents.has_value();
    }
    ok = ok && WriteNewFileLike(target, *contents, aside, error);

    if (ok) {
        // Only once the new file and its name are on disk may the original go.
        SyncFolderOf(target);
        ::unlink(aside.c_str());
        return true;
    }
    // Put the original back. WriteNewFileLike removed what it created, so the name is free unless
    // someone else took it meanwhile; then the original stays under the aside name rather than
    // overwriting that file.
    if (!RenameNoReplace(aside, target) && error)
        *error += "; the original was kept as " + aside;
    SyncFolderOf(target);
    return false;
}

} // namespace platform
