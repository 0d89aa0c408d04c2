/*
 * Loads the menu module at most once per process, under one lock, from the folder of the shared
 * object that holds this code. A failure's text is kept, so later calls return null with the same
 * error and never retry the load. The server finds its own path through dladdr on one of its
 * functions.
 */
#include "shellext/MenuModule.h"

#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex g_loadLock;
const TMenuModule* g_module = nullptr;
std::string g_loadError;

const TMenuModule* Load(std::string& loadError)
{
    const std::string server = ServerLibraryPath();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so only the bare module file name
    // reaches dlopen.
    const std::string path = server.substr(0, server.rfind('/') + 1) + MenuModuleFileName;
    // RTLD_NODELETE: the server itself may be unloaded and loaded again; the module and the Qt it
    // brought stay.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* text = dlerror();
        loadError = text ? text : "cannot load " + path;
        return nullptr;
    }
    const auto entry = reinterpret_cast<TurnkitMenuModuleFunc>(dlsym(library, MenuModuleEntryName));
    const TMenuModule* module = entry ? entry() : nullptr;
    if (!module)
        loadError = path + " has no " + MenuModuleEntryName;
    return module;
}

} // namespace

const TMenuModule* MenuModule(std::string* error)
{
    std::lock_guard lock(g_loadLock);
    if (!g_module && g_loadError.empty())
        g_module = Load(g_loadError);
    if (!g_module && error)
        *error = g_loadError;
    return g_module;
}

std::string ServerLibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ServerLibraryPath), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}
