/*
 * Builds the Rotate submenu and its three verb commands, and wires each command's OnInvoke through
 * a member function to RotateEach with its rotation code. ContextMenu registers the submenu under
 * CLSID_TurnkitRotate for the JPEG extensions. The built-in English texts are set at construction;
 * LoadTexts calls EnsureLanguage, which at most once asks the menu module to translate the
 * ItemKeys keys and then overwrites captions and descriptions.
 */
#include "shellext/cmDatamoduleRotate.h"

#include "shellext/MenuModule.h"
#include "shellext/qmRotation.h"

namespace {

// Each file is rotated on its own, so one failure does not stop the rest; its path and error text
// go to failures. An empty list does nothing.
void RotateEach(const std::vector<std::string>& files, int code, std::vector<TFileFailure>& failures)
{
    for (const std::string& file : files) {
        std::string error;
        if (!RotateFile(file, code, error))
            failures.push_back({file, error});
    }
}

// The language keys of each item's caption and description.
struct TItemKeys
{
    // A pointer to member lets one static table name the items of any TRotateModule.
    TMenuItem TRotateModule::*Item;
    const char* CaptionKey;
    const char* DescriptionKey;
};
// Row order fixes the key order in LangTexts: a caption, then a description, per row. Four rows
// give eight texts, and row r's caption is at index 2r.
constexpr TItemKeys ItemKeys[] = {
    {&TRotateModule::miRotate, "cap_rotate", "cap_rotate_hint"},
    {&TRotateModule::miRotate270, "cap_rotate270", "cap_rotate270_hint"},
    {&TRotateModule::miRotate90, "cap_rotate90", "cap_rotate90_hint"},
    {&TRotateModule::miRotate180, "cap_rotate180", "cap_rotate180_hint"},
};

} // namespace

TRotateModule::TRotateModule()
{
    miRotate.Caption = "Rotate";
    miRotate.Description = "Lossless rotation with Quillon";
    // miRotate has no Verb, which makes it the submenu; its items appear in this order.
    miRotate.Items = {&miRotate270, &miRotate90, &miRotate180};

    miRotate270.Caption = "Lossless rotate CCW  (-90)";
    miRotate270.Description = "Rotate image counterclockwise (-90 degree)";
    miRotate270.ImageIndex = 0;
    miRotate270.Verb = "Rotate270";
    // The lambdas capture this; copying is deleted, so the captured pointer cannot end up in a
    // copy.
    miRotate270.OnInvoke = [this](const auto& files, auto& failures) {
        miRotate270InvokeCommand(files, failures);
    };

    miRotate90.Caption = "Lossless rotate CW  (90)";
    miRotate90.Description = "Rotate image clockwise (90 degree)";
    miRotate90.ImageIndex = 1;
    miRotate90.Verb = "Rotate90";
    miRotate90.OnInvoke = [this](const auto& files, auto& failures) {
        miRotate90InvokeCommand(files, failures);
    };

    miRotate180.Caption = "Lossles rotate 180 degrees";
    miRotate180.Description = "Rotate image  (180 degree)";
    miRotate180.Verb = "Rotate180";
    miRotate180.OnInvoke = [this](const auto& files, auto& failures) {
        miRotate180InvokeCommand(files, failures);
    };

    ContextMenu.Clsid = CLSID_TurnkitRotate;
    ContextMenu.Description = "QuillonRotation";
    ContextMenu.FileClasses = {".jpg", ".jpeg", ".jpe", ".jp2", ".j2k"};
    ContextMenu.ShowInStartButton = true;
    ContextMenu.Items = {&miRotate};
    ContextMenu.LoadTexts = [this] { EnsureLanguage(); };
}

// Succeeds only when the module loads and returns exactly one text per key, which keeps
// ApplyLanguage's indexing inside LangTexts.
bool TRotateModule::LoadLanguage()
{
    // Without the menu module the menu keeps its built-in texts; the rotations need none.
    const TMenuModule* module = MenuModule();
    if (!module)
        return false;
    std::vector<const char*> keys;
    for (const TItemKeys& row : ItemKeys) {
        keys.push_back(row.CaptionKey);
        keys.push_back(row.DescriptionKey);
    }
    return module->LoadMenuTexts(keys, LangTexts) && LangTexts.size() == keys.size();
}

// Walks ItemKeys in the same order as LoadLanguage, reading two entries per row.
void TRotateModule::ApplyLanguage()
{
    size_t i = 0;
    for (const TItemKeys& row : ItemKeys) {
        TMenuItem& item = this->*row.Item;
        item.Caption = LangTexts[i++];
        item.Description = LangTexts[i++];
    }
}

void TRotateModule::EnsureLanguage()
{
    // Concurrent callers wait for the first one. A false LoadLanguage is not retried, so the
    // built-in texts stay.
    std::call_once(LanguageLoaded, [this] {
        if (LoadLanguage())
            ApplyLanguage();
    });
}

void TRotateModule::miRotate90InvokeCommand(const std::vector<std::string>& files,
                                            std::vector<TFileFailure>& failures)
{
    RotateEach(files, RotateCode90, failures);
}

void TRotateModule::miRotate180InvokeCommand(const std::vector<std::string>& files,
                                             std::vector<TFileFailure>& failures)
{
    RotateEach(files, RotateCode180, failures);
}

void TRotateModule::miRotate270InvokeCommand(const std::vector<std::string>& files,
                                             std::vector<TFileFailure>& failures)
{
    RotateEach(files, RotateCode270, failures);
}
