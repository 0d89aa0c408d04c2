/*
 * Tests that drive the rotate shell-extension server through its class factory, the same way a
 * file manager would. ReadMenu and Invoke follow the usual path: GetClassObject, then
 * CreateInstance, then either QueryContextMenu/GetCommandString or Initialize, QueryInterface and
 * InvokeCommand. TRef holds every interface pointer, so CanUnloadNow only sees objects a test
 * still keeps. Each test builds a TPrivateHome first, so the settings, language files and
 * registration files live in a throwaway home. TRef locals are declared after the TServer, so they
 * are released before the server is destroyed.
 */
#include "TurnkitFixture.h"
#include "imaging/JpegTransform.h"

#include <gtest/gtest.h>

using namespace turnkittest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// A class id the server does not serve; the "both wrong" row also passes it as the interface id.
constexpr GUID OtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Owns one reference. Out hands the slot to an out-parameter call but does not release what is
// already held, so callers Reset first, as the unload test does before asking for a second
// factory.
template <typename T> struct TRef
{
    T* Object = nullptr;
    ~TRef() { Reset(); }
    void Reset()
    {
        if (Object)
            Object->Release();
        // Cleared so a later Reset or the destructor does nothing.
        Object = nullptr;
    }
    void** Out() { return reinterpret_cast<void**>(&Object); }
};

struct TMenuTexts
{
    // Four entries for three commands: the submenu caption comes first, then the commands it
    // holds.
    std::vector<std::string> Captions;     // in menu order
    std::vector<std::string> Descriptions; // of the three commands
    std::vector<std::string> Verbs;
};

// Gathers what the menu shows. If a step fails, the EXPECT records it and the texts gathered so
// far are returned, so the caller's comparison fails instead of the test crashing on a null
// pointer.
TMenuTexts ReadMenu(TServer& server)
{
    TMenuTexts texts;
    TRef<IClassFactory> factory;
    EXPECT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, factory.Out()), S_OK);
    if (!factory.Object)
        return texts;
    TRef<IContextMenu> menu;
    EXPECT_EQ(factory.Object->CreateInstance(nullptr, IID_IContextMenu, menu.Out()), S_OK);
    if (!menu.Object)
        return texts;
    TRecordingMenu recorder;
    const HRESULT hr = menu.Object->QueryContextMenu(&recorder, 0, 100, 200, CMF_NORMAL);
    // The low 16 bits of the result count the command ids used from 100 upward; the submenu itself
    // takes none, so the answer is three.
    EXPECT_EQ(hr & 0xFFFF, 3);
    for (const auto& e : recorder.Entries)
        texts.Captions.push_back(e.Caption);
    // Command strings are asked by index relative to the first id, 0 to 2, in the order the
    // commands appear in the menu.
    for (uint32_t i = 0; i < 3; ++i) {
        char text[256] = {};
        EXPECT_EQ(menu.Object->GetCommandString(i, GCS_HELPTEXTA, nullptr, text, sizeof text), S_OK);
        texts.Descriptions.push_back(text);
        EXPECT_EQ(menu.Object->GetCommandString(i, GCS_VERBA, nullptr, text, sizeof text), S_OK);
        texts.Verbs.push_back(text);
    }
    return texts;
}

// The built-in texts. They are compared byte for byte, so their spacing and spelling must match
// exactly what the server produces.
const std::vector<std::string> FormCaptions = {"Rotate", "Lossless rotate CCW  (-90)",
                                               "Lossless rotate CW  (90)", "Lossles rotate 180 degrees"};
const std::vector<std::string> FormDescriptions = {"Rotate image counterclockwise (-90 degree)",
                                                   "Rotate image clockwise (90 degree)",
                                                   "Rotate image  (180 degree)"};

// The keys are matched regardless of letter case and the values are trimmed: the CAP_ROTATE90
// line, padded with spaces, gives "Verlustfrei drehen im Uhrzeigersinn". cap_rotate_hint belongs
// to the submenu, so only the three command hints appear as descriptions.
const std::vector<std::string> GermanLines = {
    "language=German",
    "cap_rotate=Drehen",
    "cap_rotate270=Verlustfrei drehen gegen den Uhrzeigersinn",
    "CAP_ROTATE90=  Verlustfrei drehen im Uhrzeigersinn  ",
    "cap_rotate180=Verlustfrei um 180° drehen",
    "cap_rotate_hint=Verlustfreies Drehen",
    "cap_rotate270_hint=Gegen den Uhrzeigersinn",
    "cap_rotate90_hint=Im Uhrzeigersinn",
    "cap_rotate180_hint=Um 180°",
};
const std::vector<std::string> GermanCaptions = {"Drehen", "Verlustfrei drehen gegen den Uhrzeigersinn",
                                                 "Verlustfrei drehen im Uhrzeigersinn",
                                                 "Verlustfrei um 180° drehen"};

} // namespace

// E_POINTER is returned before the server initialises anything, which the absence of both the
// settings file and the config folder shows.
TEST(TurnkitServer, NullOutPointerTouchesNothing)
{
    TPrivateHome home;
    TServer server;
    ASSERT_TRUE(server.Loaded());
    EXPECT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, nullptr), E_POINTER);
    // An initialised server would have read (and created) the settings.
    EXPECT_FALSE(fs::exists(home.SettingsFile()));
    EXPECT_FALSE(fs::exists(home.ConfigHome()));
}

// 0x80040111 is CLASS_E_CLASSNOTAVAILABLE. The out pointer starts as a non-null dummy so the test
// sees the server clear it on every row.
TEST(TurnkitServer, UnservedClassOrInterfaceGivesNullAndClassNotAvailable)
{
    TPrivateHome home;
    TServer server;
    ASSERT_TRUE(server.Loaded());
    const struct
    {
        const char* Name;
        GUID Clsid;
        GUID Iid;
    } rows[] = {
        {"wrong interface", CLSID_TurnkitRotate, IID_IUnknown},
        {"context menu asked of the library", CLSID_TurnkitRotate, IID_IContextMenu},
        {"wrong class", OtherClass, IID_IClassFactory},
        {"both wrong", OtherClass, OtherClass},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        void* object = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(server.GetClassObject(row.Clsid, row.Iid, &object), static_cast<HRESULT>(0x80040111u));
        EXPECT_EQ(object, nullptr);
    }
    // No object survived the failed requests, so nothing holds the server.
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

// The factory, each object it creates and LockServer all keep the server loaded; only when all of
// them are gone does CanUnloadNow give S_OK.
TEST(TurnkitServer, CanUnloadOnlyWhenNoObjectLives)
{
    TPrivateHome home;
    TServer server;
    ASSERT_TRUE(server.Loaded());
    EXPECT_EQ(server.CanUnloadNow(), S_OK);

    TRef<IClassFactory> factory;
    ASSERT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, factory.Out()), S_OK);
    ASSERT_NE(factory.Object, nullptr);
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);

    TRef<IShellExtInit> handler;
    ASSERT_EQ(factory.Object->CreateInstance(nullptr, IID_IShellExtInit, handler.Out()), S_OK);
    TRef<IUnknown> aggregate;
    // A non-null outer unknown is an aggregation request, which is refused.
    EXPECT_EQ(factory.Object->CreateInstance(handler.Object, IID_IUnknown, aggregate.Out()),
              CLASS_E_NOAGGREGATION);
    factory.Reset();
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE) << "the handler still lives";
    handler.Reset();
    EXPECT_EQ(server.CanUnloadNow(), S_OK);

    ASSERT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, factory.Out()), S_OK);
    // The lock outlives the factory that took it, and a fresh factory is enough to undo it.
    factory.Object->LockServer(true);
    factory.Reset();
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE) << "locked";
    ASSERT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, factory.Out()), S_OK);
    factory.Object->LockServer(false);
    factory.Reset();
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

// Each row: the settings and language files Quillon left, and the menu that results.
struct TCaptionCase
{
    const char* Name;
    bool SetPath;         // Path names the program file
    bool PathIsFolder;    // ... or its folder instead
    const char* Language; // Settings/Language; null: key missing
    std::vector<std::pair<std::string, std::vector<std::string>>> Files; // Languages/<name>: lines
    // Every file in the row is written in this encoding.
    TEncoding Encoding;
    // The expected menu: the submenu caption first, then the three commands.
    std::vector<std::string> Captions;
};

TEST(TurnkitServer, CaptionsComeFromTheChosenLanguageFile)
{
    // Drops every line that starts with prefix (rfind at 0 is a starts-with test), so a row can
    // remove one key from a language file.
    auto without = [](std::vector<std::string> lines, const std::string& prefix) {
        std::erase_if(lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return lines;
    };
    const std::vector<std::string> english = {"language=English", "cap_rotate=Turn", "cap_rotate270=Left",
                                              "cap_rotate90=Right", "cap_rotate180=Around"};
    // The files are found by the language they declare inside them, not by their names: "de.LNG"
    // still serves "german". Only the .lng extension counts, in any letter case.
    const TCaptionCase rows[] = {
        {"no Path: form texts",
         false,
         false,
         "German",
         {{"German.lng", GermanLines}},
         TEncoding::Utf8,
         FormCaptions},
        {"Path names a folder: form texts",
         true,
         true,
         "German",
         {{"German.lng", GermanLines}},
         TEncoding::Utf8,
         FormCaptions},
        {"chosen language",
         true,
         false,
         "German",
         {{"a.lng", english}, {"German.lng", GermanLines}},
         TEncoding::Utf8,
         GermanCaptions},
        {"name in other letter case",
         true,
         false,
         "german",
         {{"de.LNG", GermanLines}},
         TEncoding::Utf8,
         GermanCaptions},
        {"native name chosen in Quillon",
         true,
         false,
         "Deutsch",
         {{"German.lng", GermanLines}},
         TEncoding::Utf8,
         GermanCaptions},
        {"UTF-16 file",
         true,
         false,
         "German",
         {{"German.lng", GermanLines}},
         TEncoding::Utf16LeBom,
         GermanCaptions},
        {"8-bit file",
         true,
         false,
         "German",
         {{"German.lng", GermanLines}},
         TEncoding::Latin1,
         GermanCaptions},
        {"UTF-8 file with mark",
         true,
         false,
         "German",
         {{"German.lng", GermanLines}},
         TEncoding::Utf8Bom,
         GermanCaptions},
        {"missing key shows the key",
         true,
         false,
         "German",
         {{"German.lng", without(GermanLines, "cap_rotate180=")}},
         TEncoding::Utf8,
         {"Drehen", "Verlustfrei drehen gegen den Uhrzeigersinn", "Verlustfrei drehen im Uhrzeigersinn",
          "cap_rotate180"}},
        {"blank value shows the key",
         true,
         false,
         "German",
         {{"German.lng",
           [&] {
               // The key is removed before the blank line is added, so the file holds only one
               // cap_rotate line, whose value is empty once trimmed.
               auto lines = without(GermanLines, "cap_rotate=");
               lines.push_back("cap_rotate=   ");
               return lines;
           }()}},
         TEncoding::Utf8,
         {"cap_rotate", "Verlustfrei drehen gegen den Uhrzeigersinn", "Verlustfrei drehen im Uhrzeigersinn",
          "Verlustfrei um 180° drehen"}},
        {"language without a file: form texts",
         true,
         false,
         "French",
         {{"German.lng", GermanLines}},
         TEncoding::Utf8,
         FormCaptions},
        {"no language chosen yet reads English",
         true,
         false,
         nullptr,
         {{"German.lng", GermanLines}, {"English.lng", english}},
         TEncoding::Utf8,
         {"Turn", "Left", "Right", "Around"}},
        {"other extensions are not language files",
         true,
         false,
         "German",
         {{"German.lng.bak", GermanLines}},
         TEncoding::Utf8,
         FormCaptions},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // A fresh home for each row, so no settings or files leak from one row into the next.
        TPrivateHome home;
        // MakeProgram returns the program file; the language files go in Languages next to it,
        // which is why Path must name the file and not the folder.
        const fs::path program = MakeProgram(home.Home() / "Quillon");
        for (const auto& [name, lines] : row.Files)
            WriteLanguageFile(program.parent_path() / "Languages" / name, lines, row.Encoding);
        if (row.SetPath)
            home.SetSetting("Path", (row.PathIsFolder ? program.parent_path() : program).string());
        if (row.Language)
            home.SetSetting("Settings/Language", row.Language);

        TServer server;
        ASSERT_TRUE(server.Loaded());
        const TMenuTexts menu = ReadMenu(server);
        EXPECT_EQ(menu.Captions, row.Captions);
        // The verbs stay the same whatever language the captions use.
        EXPECT_EQ(menu.Verbs, (std::vector<std::string>{"Rotate270", "Rotate90", "Rotate180"}));
        // Descriptions are only checked for rows whose captions are wholly built-in or wholly
        // German; the missing-key rows leave them unchecked.
        if (row.Captions == FormCaptions) {
            EXPECT_EQ(menu.Descriptions, FormDescriptions);
        }
        if (row.Captions == GermanCaptions) {
            EXPECT_EQ(menu.Descriptions,
                      (std::vector<std::string>{"Gegen den Uhrzeigersinn", "Im Uhrzeigersinn", "Um 180°"}));
        }
        // Quillon takes a missing language key as "choose the system's language": never create it.
        EXPECT_EQ(home.HasSetting("Settings/Language"), row.Language != nullptr);
        // Expected in every row, including the one where the test writes no Path itself.
        EXPECT_TRUE(home.HasSetting("Path"));
    }
}

// With the menu module left out of the copy, the menu falls back to its built-in texts even though
// German is configured. Registration returns 0x80040201 and creates no data folder.
TEST(TurnkitServer, WithoutTheMenuModuleTheMenuKeepsItsBuiltInTextsAndRegistrationFails)
{
    TPrivateHome home;
    const fs::path program = MakeProgram(home.Home() / "Quillon");
    WriteLanguageFile(program.parent_path() / "Languages/German.lng", GermanLines);
    home.SetSetting("Path", program.string());
    home.SetSetting("Settings/Language", "German");
    testsupport::TempDir dir;
    CopyServerWithoutMenuModule(dir.path());

    TServer server(dir.path());
    ASSERT_TRUE(server.Loaded());
    const TMenuTexts menu = ReadMenu(server);
    EXPECT_EQ(menu.Captions, FormCaptions);
    EXPECT_EQ(menu.Descriptions, FormDescriptions);
    EXPECT_EQ(server.RegisterServer(), static_cast<HRESULT>(0x80040201u));
    EXPECT_FALSE(fs::exists(home.DataHome() / "Norvale/Turnkit"));
}

TEST(TurnkitServer, MenuHasTheRotateSubmenuWithIcons)
{
    TPrivateHome home;
    TServer server;
    ASSERT_TRUE(server.Loaded());
    TRef<IClassFactory> factory;
    ASSERT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, factory.Out()), S_OK);
    TRef<IContextMenu> menu;
    ASSERT_EQ(factory.Object->CreateInstance(nullptr, IID_IContextMenu, menu.Out()), S_OK);

    TRecordingMenu recorder;
    // Unmasked here: with no other bits set, the result is exactly the count of ids, three.
    EXPECT_EQ(menu.Object->QueryContextMenu(&recorder, 0, 100, 200, CMF_NORMAL), 3);
    ASSERT_EQ(recorder.Entries.size(), 4u);
    EXPECT_TRUE(recorder.Entries[0].Submenu);
    EXPECT_EQ(recorder.Entries[0].Parent, 0);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(recorder.Entries[i].Parent, 1);
        EXPECT_EQ(recorder.Entries[i].CommandId, 100 + i - 1);
    }
    EXPECT_EQ(recorder.Entries[1].ImageIndex, 0);
    EXPECT_EQ(recorder.Entries[2].ImageIndex, 1);
    // Only the first two commands have images; -1 means the third has none.
    EXPECT_EQ(recorder.Entries[3].ImageIndex, -1);

    TRecordingMenu defaultOnly;
    // A default-only query adds no entries and uses no ids.
    EXPECT_EQ(menu.Object->QueryContextMenu(&defaultOnly, 0, 100, 200, CMF_DEFAULTONLY), 0);
    EXPECT_TRUE(defaultOnly.Entries.empty());

    char text[8] = {};
    // Index 3 is one past the last command.
    EXPECT_EQ(menu.Object->GetCommandString(3, GCS_VERBA, nullptr, text, sizeof text), E_INVALIDARG);
    // Only 4 bytes are allowed for "Rotate90": three characters plus the terminator.
    EXPECT_EQ(menu.Object->GetCommandString(1, GCS_VERBA, nullptr, text, 4), S_OK);
    EXPECT_STREQ(text, "Rot") << "cut to the buffer, terminated";
}

namespace {

struct TInvokeResult
{
    HRESULT Result = S_OK;
    std::vector<std::string> Failed;
};

// Picks the command by verb or, when verb is null, by offset. The selection is passed to
// Initialize, and the menu is fetched from that same object, so it works on those files.
TInvokeResult Invoke(TServer& server, const std::vector<fs::path>& files, const char* verb,
                     uint32_t offset = 0)
{
    TInvokeResult result;
    TRef<IClassFactory> factory;
    EXPECT_EQ(server.GetClassObject(CLSID_TurnkitRotate, IID_IClassFactory, factory.Out()), S_OK);
    TRef<IShellExtInit> init;
    EXPECT_EQ(factory.Object->CreateInstance(nullptr, IID_IShellExtInit, init.Out()), S_OK);
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.string());
    // The pointers point into names, so names must not change until Initialize has returned.
    std::vector<const char*> pointers;
    for (const auto& n : names)
        pointers.push_back(n.c_str());
    EXPECT_EQ(init.Object->Initialize(nullptr, pointers.data(), uint32_t(pointers.size())), S_OK);
    TRef<IContextMenu> menu;
    EXPECT_EQ(init.Object->QueryInterface(IID_IContextMenu, menu.Out()), S_OK);
    CMINVOKECOMMANDINFO info;
    info.lpVerb = verb;
    info.commandOffset = offset;
    info.failureContext = &result.Failed;
    // Called once for each file that fails; the path is collected in selection order through
    // failureContext.
    info.onFileFailed = [](void* context, const char* path, const char*) {
        static_cast<std::vector<std::string>*>(context)->push_back(path);
    };
    result.Result = menu.Object->InvokeCommand(&info);
    return result;
}

} // namespace

// Each row writes five fresh copies of the upright JPEG and expects every one of them to match,
// byte for byte, what TransformJpeg produces with the same operation.
TEST(TurnkitServer, VerbsRotateEveryFileOfTheSelectionInOrder)
{
    TPrivateHome home;
    TServer server;
    ASSERT_TRUE(server.Loaded());
    testsupport::TempDir dir;
    const auto jpeg = MakeJpeg(48, 32);

    const struct
    {
        const char* Verb;
        uint32_t Offset;
        TJpegTransformOp Op;
    } rows[] = {
        {"Rotate90", 0, TJpegTransformOp::Rotate90},
        {"rotate180", 0, TJpegTransformOp::Rotate180},
        {"Rotate270", 0, TJpegTransformOp::Rotate270},
        {nullptr, 1, TJpegTransformOp::Rotate90}, // by offset: the second command
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Verb ? row.Verb : "offset");
        TJpegTransformOptions options;
        options.Op = row.Op;
        std::string reason;
        const auto expected = TransformJpeg(jpeg, options, reason);
        ASSERT_TRUE(expected) << reason;
        std::vector<fs::path> files;
        for (int i = 0; i < 5; ++i) {
            files.push_back(dir / ("photo" + std::to_string(i) + ".jpg"));
            WriteFileBytes(files.back(), jpeg);
        }
        const auto result = Invoke(server, files, row.Verb, row.Offset);
        EXPECT_EQ(result.Result, S_OK);
        for (const auto& f : files)
            EXPECT_EQ(ReadFileBytes(f), *expected) << f;
    }

    // Failures are told in the order of the selection, the other files still rotated.
    std::vector<fs::path> files = {dir / "a.jpg", dir / "b.jp2", dir / "c.jpg", dir / "missing.jpg",
                                   dir / "e.jpg"};
    // Bytes that are not a JPEG, under a .jp2 name; the test expects this file to be left
    // unchanged.
    const std::vector<uint8_t> notJpeg = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    for (const auto& f : files)
        if (f.filename() != "missing.jpg")
            WriteFileBytes(f, f.extension() == ".jp2" ? notJpeg : jpeg);
    const auto result = Invoke(server, files, "Rotate90");
    // One failure makes the whole call E_FAIL, yet the other files in the selection are still
    // processed.
    EXPECT_EQ(result.Result, E_FAIL);
    EXPECT_EQ(result.Failed, (std::vector<std::string>{files[1].string(), files[3].string()}));
    EXPECT_EQ(ReadFileBytes(files[1]), notJpeg);
    // A 48 by 32 image rotated a quarter turn has its two dimensions swapped.
    for (const size_t i : {0u, 2u, 4u})
        EXPECT_EQ(JpegSize(files[i]), (std::pair{32, 48}));

    // An unknown verb is refused before any file is touched, so files[0] keeps its single
    // rotation.
    EXPECT_EQ(Invoke(server, {files[0]}, "Rotate45").Result, E_INVALIDARG);
    EXPECT_EQ(JpegSize(files[0]), (std::pair{32, 48}));
}

// A file already present at one of the paths registration would write stops it with
// SELFREG_E_CLASS. Once that file is removed, registration creates it and unregistration deletes
// it again.
TEST(TurnkitServer, RegistrationFailureIsAFailingResult)
{
    TPrivateHome home;
    TServer server;
    ASSERT_TRUE(server.Loaded());
    // A file of ours that someone else already has stops the registration.
    const fs::path foreign = home.DataHome() / "nemo/actions/quillon-rotate90.nemo_action";
    fs::create_directories(foreign.parent_path());
    WriteFileBytes(foreign, {'x'});
    const HRESULT failed = server.RegisterServer();
    EXPECT_EQ(failed, static_cast<HRESULT>(0x80040201u)) << "SELFREG_E_CLASS, which callers see as a failure";
    EXPECT_FALSE(Succeeded(failed));

    fs::remove(foreign);
    EXPECT_EQ(server.RegisterServer(), S_OK);
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_EQ(server.UnregisterServer(), S_OK);
    EXPECT_FALSE(fs::exists(foreign));
}
