/*
 * Implements COM-shaped context-menu objects on top of the handler tables. A class factory, made
 * anew for each CLSID request, creates menu objects that copy the handler's commands in
 * depth-first order. That order sets each command's offset, so menu ids, verbs and help texts all
 * resolve through one list. The shell calls Initialize with the selected files before
 * InvokeCommand runs a command on them. Factories, menu objects and LockServer calls all count in
 * one shared live-object counter, and registration goes through the separately loaded menu module.
 */
#include "shellext/ShellMenu.h"

#include "shellext/MenuModule.h"

#include <algorithm>
#include <new>
#include <strings.h>

namespace {

// Counts factories and menu objects alive, plus LockServer(true) calls not yet matched by
// LockServer(false).
std::atomic<long> g_liveObjects{0};

// Counts itself among the live objects for as long as it exists.
struct TLiveObject
{
    TLiveObject() { ++g_liveObjects; }
    ~TLiveObject() { --g_liveObjects; }
    TLiveObject(const TLiveObject&) = delete;
    TLiveObject& operator=(const TLiveObject&) = delete;
};

// Depth-first, parents before children, and a command's own children are still visited: [A, S{B,
// C}] gives [A, B, C], so B has offset 1.
void CollectCommands(const std::vector<TMenuItem*>& items, std::vector<TMenuItem*>& out)
{
    for (TMenuItem* item : items) {
        if (!item->Verb.empty())
            out.push_back(item);
        CollectCommands(item->Items, out);
    }
}

class TContextMenuObject final : public IShellExtInit, public IContextMenu, private TLiveObject
{
public:
    // Handler is kept by reference and must outlive the object; the command list is a copy taken
    // now.
    explicit TContextMenuObject(const TContextMenuHandler& handler)
        : Handler(handler), Commands(handler.Commands())
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown answers with the IShellExtInit pointer, so every query for it yields the same
        // address.
        if (iid == IID_IUnknown || iid == IID_IShellExtInit)
            *object = static_cast<IShellExtInit*>(this);
        else if (iid == IID_IContextMenu)
            *object = static_cast<IContextMenu*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for the creator, and the object deletes itself when it reaches 0.
    ULONG AddRef() override { return ++References; }
    ULONG Release() override
    {
        const ULONG left = --References;
        if (left == 0)
            delete this;
        return left;
    }

    // A second call replaces the file list; null entries are skipped.
    HRESULT Initialize(const char* /*folder*/, const char* const* files, uint32_t count) override
    {
        if (count > 0 && !files)
            return E_INVALIDARG;
        Files.clear();
        for (uint32_t i = 0; i < count; ++i)
            if (files[i])
                Files.emplace_back(files[i]);
        return S_OK;
    }

    HRESULT QueryContextMenu(IShellMenu* menu, uint32_t /*indexMenu*/, uint32_t idCmdFirst,
                             uint32_t idCmdLast, uint32_t flags) override
    {
        if (!menu)
            return E_INVALIDARG;
        if (flags & CMF_DEFAULTONLY)
            return MakeHResult(false, 0, 0);
        // Texts are loaded again on each query, before any caption is read.
        if (Handler.LoadTexts)
            Handler.LoadTexts();
        uint32_t used = 0;
        // used ends as one past the highest offset added.
        AddItems(menu, 0, Handler.Items, idCmdFirst, idCmdLast, used);
        return MakeHResult(false, 0, used);
    }

    HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) override
    {
        if (!info || info->cbSize < sizeof(CMINVOKECOMMANDINFO))
            return E_INVALIDARG;
        TMenuItem* command = nullptr;
        // Verbs match ignoring case and the last match wins; without a verb, the offset indexes
        // Commands.
        if (info->lpVerb) {
            for (TMenuItem* c : Commands)
                if (strcasecmp(c->Verb.c_str(), info->lpVerb) == 0)
                    command = c;
        } else if (info->commandOffset < Commands.size()) {
            command = Commands[info->commandOffset];
        }
        if (!command)
            return E_INVALIDARG;
        if (!command->OnInvoke)
            return S_OK;
        std::vector<TFileFailure> failures;
        // An exception becomes one failure with an empty path.
        try {
            command->OnInvoke(Files, failures);
        } catch (const std::exception& e) {
            failures.push_back({std::string(), e.what()});
        }
        for (const auto& f : failures)
            if (info->onFileFailed)
                info->onFileFailed(info->failureContext, f.Path.c_str(), f.Reason.c_str());
        // A file left unrotated is a failure the caller is told about, not a success.
        return failures.empty() ? S_OK : E_FAIL;
    }

    HRESULT GetCommandString(uint32_t commandOffset, uint32_t type, uint32_t* /*reserved*/, char* name,
                             uint32_t nameSize) override
    {
        if (commandOffset >= Commands.size())
            return E_INVALIDARG;
        const TMenuItem* command = Commands[commandOffset];
        std::string text;
        switch (type) {
        case GCS_VALIDATEA:
            return S_OK;
        case GCS_VERBA:
            text = command->Verb;
            break;
        case GCS_HELPTEXTA:
            if (Handler.LoadTexts)
                Handler.LoadTexts();
            text = command->Description;
            break;
        default:
            return E_INVALIDARG;
        }
        // Validation answers before the buffer is checked; the other types need a buffer of at
        // least one byte.
        if (!name || nameSize == 0)
            return E_INVALIDARG;
        // Truncates to leave room for the terminator: "rotate" into a nameSize of 4 copies "rot".
        const size_t n = std::min<size_t>(text.size(), nameSize - 1);
        std::memcpy(name, text.data(), n);
        name[n] = '\0';
        return S_OK;
    }

private:
    ~TContextMenuObject() = default;

    void AddItems(IShellMenu* menu, int parent, const std::vector<TMenuItem*>& items, uint32_t idCmdFirst,
                  uint32_t idCmdLast, uint32_t& used)
    {
        for (TMenuItem* item : items) {
            if (item->Verb.empty()) {
                const int submenu =
                    menu->AppendItem(parent, 0, item->Caption.c_str(), item->ImageIndex, true);
                AddItems(menu, submenu, item->Items, idCmdFirst, idCmdLast, used);
                continue;
            }
            // The id is the command's offset in Commands added to idCmdFirst, as InvokeCommand and
            // GetCommandString expect: idCmdFirst 100 and offset 2 give 102. A sum that wraps
            // below idCmdFirst is skipped too.
            const auto offset = std::find(Commands.begin(), Commands.end(), item) - Commands.begin();
            const uint32_t id = idCmdFirst + uint32_t(offset);
            if (id < idCmdFirst || id > idCmdLast)
                continue; // no room left in the shell's range of ids
            menu->AppendItem(parent, id, item->Caption.c_str(), item->ImageIndex, false);
            used = std::max(used, uint32_t(offset) + 1);
        }
    }

    std::atomic<ULONG> References{1};
    const TContextMenuHandler& Handler;
    const std::vector<TMenuItem*> Commands;
    std::vector<std::string> Files;
};

class TClassFactory final : public IClassFactory, private TLiveObject
{
public:
    explicit TClassFactory(const TContextMenuHandler& handler) : Handler(handler) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++References; }
    ULONG Release() override
    {
        const ULONG left = --References;
        if (left == 0)
            delete this;
        return left;
    }

    // The new object starts at one reference. QueryInterface adds one and Release drops the
    // creator's, so a failed query frees the object and a successful one leaves the caller the
    // only reference.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* handler = new (std::nothrow) TContextMenuObject(Handler);
        if (!handler)
            return E_OUTOFMEMORY;
        const HRESULT hr = handler->QueryInterface(iid, object);
        handler->Release();
        return hr;
    }

    HRESULT LockServer(bool lock) override
    {
        if (lock)
            ++g_liveObjects;
        else
            --g_liveObjects;
        return S_OK;
    }

private:
    ~TClassFactory() = default;

    std::atomic<ULONG> References{1};
    const TContextMenuHandler& Handler;
};

} // namespace

std::vector<TMenuItem*> TContextMenuHandler::Commands() const
{
    std::vector<TMenuItem*> out;
    CollectCommands(Items, out);
    return out;
}

// Each call makes a new factory holding one reference for the caller; null when no handler has
// clsid or allocation fails.
IClassFactory* TFactoryManager::ClassFactory(REFCLSID clsid) const
{
    for (const TContextMenuHandler* handler : Handlers)
        if (handler->Clsid == clsid)
            return new (std::nothrow) TClassFactory(*handler);
    return nullptr;
}

// Stops at the first failure; handlers registered before it stay registered.
bool TFactoryManager::RegisterAll(const std::string& serverPath, std::string* error) const
{
    const TMenuModule* module = MenuModule(error);
    if (!module)
        return false;
    for (const TContextMenuHandler* handler : Handlers) {
        if (handler->LoadTexts)
            handler->LoadTexts(); // the file managers' menus carry the captions
        if (!module->Register(*handler, serverPath, error))
            return false;
    }
    return true;
}

// ok stays on the right of &&, so every handler is unregistered even after a failure; error then
// holds the last failing text.
bool TFactoryManager::UnregisterAll(std::string* error) const
{
    const TMenuModule* module = MenuModule(error);
    if (!module)
        return false;
    bool ok = true;
    for (const TContextMenuHandler* handler : Handlers)
        ok = module->Unregister(*handler, error) && ok;
    return ok;
}

long LiveObjectCount()
{
    return g_liveObjects;
}
