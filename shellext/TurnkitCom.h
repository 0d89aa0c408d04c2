// The small part of COM that Turnkit needs, shaped after the shell's interfaces so that a host drives the
// server the way a shell drives a context-menu extension: get the class factory from the
// library, create the handler, hand it the selected files, let it fill the menu, invoke a verb.
// Shared by the server (libturnkit.so) and the turnkit command; both are built by one compiler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using HRESULT = int32_t;
using ULONG = uint32_t;

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry writes class identifiers.
inline std::string GuidToString(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

constexpr HRESULT MakeHResult(bool failed, uint32_t facility, uint32_t code)
{
    return static_cast<HRESULT>((failed ? 0x80000000u : 0u) | (facility << 16) | code);
}
constexpr bool Succeeded(HRESULT hr)
{
    return hr >= 0;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// {00000000-0000-0000-C000-000000000046}
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {000214E8-0000-0000-C000-000000000046}
constexpr GUID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {000214E4-0000-0000-C000-000000000046}
constexpr GUID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Turnkit's own class: {8483EDC8-F7D1-4A30-A96E-04C6B099AD00}
constexpr GUID CLSID_TurnkitRotate = {
    0x8483EDC8, 0xF7D1, 0x4A30, {0xA9, 0x6E, 0x04, 0xC6, 0xB0, 0x99, 0xAD, 0x00}};

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The shell hands the handler the selection: full paths of the selected files, in order.
struct IShellExtInit : IUnknown
{
    virtual HRESULT Initialize(const char* folder, const char* const* files, uint32_t count) = 0;

protected:
    ~IShellExtInit() = default;
};

// A menu the handler fills; stands in for the system's menu handle.
struct IShellMenu
{
    // Appends an item to the menu parent (0: the top level). A submenu returns the handle to pass
    // as parent for its own items; a command returns 0.
    virtual int AppendItem(int parent, uint32_t commandId, const char* caption, int imageIndex,
                           bool submenu) = 0;

protected:
    ~IShellMenu() = default;
};

// QueryContextMenu flags.
constexpr uint32_t CMF_NORMAL = 0x0;
constexpr uint32_t CMF_DEFAULTONLY = 0x1;

// GetCommandString types.
constexpr uint32_t GCS_VERBA = 0x0;
constexpr uint32_t GCS_HELPTEXTA = 0x1;
constexpr uint32_t GCS_VALIDATEA = 0x2;

struct CMINVOKECOMMANDINFO
{
    uint32_t cbSize = sizeof(CMINVOKECOMMANDINFO);
    const char* lpVerb = nullptr; // the verb; null to invoke by commandOffset
    uint32_t commandOffset = 0;   // offset from the first command id given to QueryContextMenu
    const char* lpDirectory = nullptr;
    const char* lpParameters = nullptr;
    // Where the shell would show an error box: told of each file the command could not handle.
    void (*onFileFailed)(void* context, const char* path, const char* reason) = nullptr;
    void* failureContext = nullptr;
};

struct IContextMenu : IUnknown
{
    // Returns a success code whose low word is the number of command ids used.
    virtual HRESULT QueryContextMenu(IShellMenu* menu, uint32_t indexMenu, uint32_t idCmdFirst,
                                     uint32_t idCmdLast, uint32_t flags) = 0;
    virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) = 0;
    virtual HRESULT GetCommandString(uint32_t commandOffset, uint32_t type, uint32_t* reserved, char* name,
                                     uint32_t nameSize) = 0;

protected:
    ~IContextMenu() = default;
};

// The four entry points of the library, looked up with dlsym.
extern "C" {
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
using DllUnregisterServerFunc = HRESULT (*)();
}
