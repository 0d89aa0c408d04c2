// turnkit: plays the file manager's part for the Turnkit server beside it.
//   turnkit --register | --unregister
//   turnkit Rotate90|Rotate180|Rotate270 FILE...
#include "shellext/TurnkitCom.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Returns 2, the same status Invoke gives for an unknown verb, so callers can tell a usage error
// from a failed call (1).
int Usage()
{
    std::fprintf(stderr, "usage: turnkit --register | --unregister | VERB FILE...\n"
                         "       VERB is Rotate90, Rotate180 or Rotate270\n");
    return 2;
}

// readlink does not add a terminating zero, so the buffer keeps one byte spare and only the n
// bytes read are used. The folder is everything before the last '/': "/opt/tk/turnkit" gives
// "/opt/tk". If the link cannot be read, the folder is ".".
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string text(path, size_t(n));
    return text.substr(0, text.rfind('/'));
}

// Prints the code as an unsigned value with eight hex digits, so E_INVALIDARG shows as
// "0x80070057".
std::string HexResult(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
    return text;
}

// A shell that invokes a verb by name builds the menu for its default items only; turnkit only
// needs it to exist.
struct TNoMenu : IShellMenu
{
    // A submenu gets handle 1 because 0 means the top level; a command gets 0, as the interface
    // asks.
    int AppendItem(int, uint32_t, const char*, int, bool submenu) override { return submenu ? 1 : 0; }
};

// Releases the held reference when the scope ends, so each early return in Invoke drops what it
// got. Locals are destroyed in reverse order, so menu goes first, then init, then factory.
template <typename T> struct TReleaser
{
    T* Object = nullptr;
    ~TReleaser()
    {
        if (Object)
            Object->Release();
    }
};

// The context argument is unused because Invoke leaves failureContext null.
void ReportFailure(void*, const char* path, const char* reason)
{
    std::fprintf(stderr, "turnkit: %s: %s\n", path, reason);
}

// Drives the server the way a shell does: class factory, handler created as IShellExtInit,
// Initialize with the files, query for IContextMenu, build the menu, invoke by verb. Returns 0 on
// success, 1 on failure, 2 for an unknown verb.
int Invoke(void* library, const std::string& verb, const std::vector<const char*>& files)
{
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunc>(dlsym(library, "DllGetClassObject"));
    if (!getClassObject) {
        std::fprintf(stderr, "turnkit: the library has no DllGetClassObject\n");
        return 1;
    }
    int status = 0;
    {
        // The inner block makes every releaser run before DllCanUnloadNow below, so its count no
        // longer includes these objects.
        TReleaser<IClassFactory> factory;
        HRESULT hr =
            getClassObject(CLSID_TurnkitRotate, IID_IClassFactory, reinterpret_cast<void**>(&factory.Object));
        if (!Succeeded(hr)) {
            std::fprintf(stderr, "turnkit: no class factory (%s)\n", HexResult(hr).c_str());
            return 1;
        }
        TReleaser<IShellExtInit> init;
        // The outer object is null because no aggregation is asked for.
        hr = factory.Object->CreateInstance(nullptr, IID_IShellExtInit,
                                            reinterpret_cast<void**>(&init.Object));
        TReleaser<IContextMenu> menu;
        if (Succeeded(hr))
            hr = init.Object->Initialize(nullptr, files.data(), uint32_t(files.size()));
        if (Succeeded(hr))
            hr = init.Object->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu.Object));
        if (!Succeeded(hr)) {
            std::fprintf(stderr, "turnkit: cannot create the menu handler (%s)\n", HexResult(hr).c_str());
            return 1;
        }
        TNoMenu shellMenu;
        // Asks for no captions, so the menu texts (and the Qt they need) are not loaded.
        menu.Object->QueryContextMenu(&shellMenu, 0, 1, 0x7FFF, CMF_DEFAULTONLY);
        // Only lpVerb is set, so commandOffset keeps its default and is not used to pick the
        // command.
        CMINVOKECOMMANDINFO info;
        info.lpVerb = verb.c_str();
        info.onFileFailed = &ReportFailure;
        hr = menu.Object->InvokeCommand(&info);
        // E_INVALIDARG is read as a verb the handler does not know, which is reported like a usage
        // error.
        if (hr == E_INVALIDARG) {
            std::fprintf(stderr, "turnkit: unknown verb %s\n", verb.c_str());
            status = 2;
        } else if (!Succeeded(hr)) {
            status = 1;
        }
    }
    // Objects still alive after the releases only draw a warning; the exit status does not change.
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunc>(dlsym(library, "DllCanUnloadNow"));
    if (canUnloadNow && canUnloadNow() != S_OK)
        std::fprintf(stderr, "turnkit: the server still holds objects\n");
    return status;
}

// Both exports have the same signature, so one pointer type serves both. S_FALSE passes because
// Succeeded accepts any non-negative code.
int Register(void* library, bool registering)
{
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    auto function = reinterpret_cast<DllRegisterServerFunc>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "turnkit: the library has no %s\n", name);
        return 1;
    }
    const HRESULT hr = function();
    if (!Succeeded(hr)) {
        std::fprintf(stderr, "turnkit: %s failed (%s)\n", name, HexResult(hr).c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    // argv[1] is either a registration switch or a verb, and a verb needs at least one file (argc
    // >= 3).
    const std::string command = argv[1];
    const bool isRegister = command == "--register" || command == "--unregister";
    if (!isRegister && argc < 3)
        return Usage();

    const std::string libraryPath = ProgramFolder() + "/libturnkit.so";
    // RTLD_NOW resolves every symbol at load, so a library with missing dependencies fails here
    // and not partway through a call.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "turnkit: %s\n", dlerror());
        return 1;
    }
    int status = 0;
    if (isRegister) {
        status = Register(library, command == "--register");
    } else {
        std::vector<const char*> files(argv + 2, argv + argc);
        status = Invoke(library, command, files);
    }
    // No dlclose: the process ends here, and the server's module is freed at exit all the same.
    return status;
}
