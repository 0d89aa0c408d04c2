#include "platform/ExtendedAttributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* AccessAcl = "system.posix_acl_access";
constexpr const char* DefaultAcl = "system.posix_acl_default";

bool Failed(std::string* error, const std::string& what, const std::string& to)
{
    if (error)
        *error = what + " " + to + ": " + std::strerror(errno);
    return false;
}

// The names of in's attributes, each ended by a zero byte; none where its file system keeps none.
bool ListNames(int in, std::vector<char>& names)
{
    for (;;) {
        const ssize_t size = ::flistxattr(in, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        names.resize(size_t(size));
        if (size == 0)
            return true;
        const ssize_t got = ::flistxattr(in, names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            return true;
        }
        // Grown in between: ask again.
        if (errno != ERANGE)
            return false;
    }
}

bool ReadValue(int in, const char* name, std::vector<char>& value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size));
        const ssize_t got = ::fgetxattr(in, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

} // namespace

bool CopyExtendedAttributes(int in, int out, const std::string& to, std::string* error,
                            std::set<std::string>* leftOut)
{
    std::vector<char> names;
    if (!ListNames(in, names))
        return Failed(error, "cannot read the extended attributes for", to);
    bool accessAcl = false, defaultAcl = false;
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (std::strncmp(name, "security.", 9) == 0)
            continue;
        accessAcl = accessAcl || std::strcmp(name, AccessAcl) == 0;
        defaultAcl = defaultAcl || std::strcmp(name, DefaultAcl) == 0;
        if (!ReadValue(in, name, value)) {
            // Removed since it was listed: nothing to keep.
            if (errno == ENODATA)
                continue;
            return Failed(error, std::string("cannot read the extended attribute ") + name + " for", to);
        }
        if (::fsetxattr(out, name, value.data(), value.size(), 0) == 0)
            continue;
        // A memory card's FAT or a ramfs keeps no attributes of that kind: the copy goes without.
        if (errno != EOPNOTSUPP)
            return Failed(error, std::string("cannot keep the extended attribute ") + name + " on", to);
        if (leftOut)
            leftOut->insert(name);
    }
    for (const auto& [name, kept] : {std::pair{AccessAcl, accessAcl}, std::pair{DefaultAcl, defaultAcl}}) {
        if (kept || ::fremovexattr(out, name) == 0)
            continue;
        // A file has no default ACL, and a file system without ACLs has none to take away.
        if (errno != ENODATA && errno != ENOTSUP)
            return Failed(error, std::string("cannot take away the inherited ") + name + " of", to);
    }
    return true;
}

} // namespace platform
