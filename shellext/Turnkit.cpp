// The server's entry points and life cycle. Only the four Dll* functions leave the library.
#include "shellext/MenuModule.h"
#include "shellext/cmDatamoduleRotate.h"

#include <cstdio>
#include <mutex>

#define TURNKIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_serverLock;
bool g_initialized = false;
// Made by InitServer and freed by DoneServer, never by a static destructor: those and the unload
// routine below run in no fixed order.
TRotateModule* g_module = nullptr;
TFactoryManager* g_factoryManager = nullptr;

void EnsureDataModule()
{
    if (!g_module)
        g_module = new TRotateModule;
    if (!g_factoryManager) {
        g_factoryManager = g_module->FindFactoryManager();
        g_factoryManager->Handlers = {&g_module->ContextMenu};
    }
}

void ReleaseDataModule()
{
    g_factoryManager = nullptr;
    delete g_module;
    g_module = nullptr;
}

void InitServer()
{
    std::lock_guard lock(g_serverLock);
    if (g_initialized)
        return;
    EnsureDataModule();
    g_initialized = true;
}

void DoneServer()
{
    std::lock_guard lock(g_serverLock);
    if (!g_initialized)
        return;
    ReleaseDataModule();
    g_initialized = false;
}

// Unloading the library frees the module.
__attribute__((destructor)) void ServerUnload()
{
    DoneServer();
}

} // namespace

TURNKIT_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    try {
        InitServer();
        if (iid == IID_IClassFactory && g_factoryManager) {
            *object = g_factoryManager->ClassFactory(clsid);
            if (*object)
                return S_OK;
        }
    } catch (...) {
        *object = nullptr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

TURNKIT_EXPORT HRESULT DllCanUnloadNow()
{
    return LiveObjectCount() == 0 ? S_OK : S_FALSE;
}

// Both registration exports report a failure as SELFREG_E_CLASS: the 1 (S_FALSE) of the old
// server counts as success for every caller that tests for failure.
TURNKIT_EXPORT HRESULT DllRegisterServer()
{
    try {
        InitServer();
        std::string error;
        if (g_factoryManager && g_factoryManager->RegisterAll(ServerLibraryPath(), &error))
            return S_OK;
        // Stands in for the system log; the turnkit command shows it.
        std::fprintf(stderr, "Turnkit: %s\n", error.c_str());
    } catch (...) {
    }
    return SELFREG_E_CLASS;
}

TURNKIT_EXPORT HRESULT DllUnregisterServer()
{
    try {
        InitServer();
        std::string error;
        if (g_factoryManager && g_factoryManager->UnregisterAll(&error))
            return S_OK;
        // Stands in for the system log; the turnkit command shows it.
        std::fprintf(stderr, "Turnkit: %s\n", error.c_str());
    } catch (...) {
    }
    return SELFREG_E_CLASS;
}
