/*
 * Runs the built turnkit command end to end inside a private home. Registration must write class
 * entries into the settings file and menu files for Dolphin, Nautilus and Nemo; each menu command
 * is then executed the way its file manager would run it and must rotate fresh fixture photos.
 * Unregistration must restore the home's tree exactly. Further tests cover other people's files,
 * exit codes, which libraries a rotation loads, being killed mid-rotation, and the Exif thumbnail.
 * The helpers parse key files, unescape their values and split Exec lines into argument vectors.
 */
#include "TurnkitFixture.h"
#include "platform/Leftovers.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace turnkittest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

using TKeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A desktop entry or key file; every line must be a group, a key=value pair, blank or a comment.
TKeyFile ParseKeyFile(const fs::path& file)
{
    TKeyFile groups;
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        // Only a '#' in the first column starts a comment; a '#' later in a line stays part of the
        // value.
        if (line.empty() || line[0] == '#')
            continue;
        // A header must fill the whole line, so "[Group] " with a trailing space falls through to
        // the key check and fails there for lacking '='.
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            // A repeated group fails the test, but parsing goes on and its keys merge into the
            // earlier map.
            EXPECT_EQ(groups.count(group), 0u) << "group twice: " << group;
            // Creates the group even when no keys follow, so an empty group still appears in the
            // result.
            groups[group];
            continue;
        }
        const auto eq = line.find('=');
        // A line without '=' fails the test. A key=value line that comes before any group also
        // fails, but is still stored under the empty group name.
        EXPECT_TRUE(eq != std::string::npos && !group.empty()) << file << ": " << line;
        if (eq == std::string::npos)
            continue;
        EXPECT_EQ(groups[group].count(line.substr(0, eq)), 0u) << "key twice: " << line;
        // Only the first '=' splits the line: "Exec=a=b" gives key Exec and value "a=b".
        groups[group][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return groups;
}

// Undoes the key-file escapes \s \n \t \r. Any other escaped character stands for itself, so "\\"
// gives "\" and "\;" gives ";". A lone backslash at the very end is kept, and "a\sb" becomes "a
// b".
std::string UnescapeValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Splits a command line the way the desktop entry specification and a shell agree on: words,
// '...' literally, "..." with \" \` \$ \\ escaped. %F becomes the files.
std::vector<std::string> SplitCommand(const std::string& line, const std::vector<std::string>& files)
{
    std::vector<std::string> args;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a plain space separates words; a tab stays inside the current word.
        if (c == ' ') {
            if (inWord)
                args.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const auto end = line.find('\'', i + 1);
            // Quoted text joins the word around it, so a'b'c gives abc. Because inWord is set, ''
            // on its own still yields one empty argument.
            word += line.substr(i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // Inside double quotes a backslash takes any following character literally, not
                // only the four listed above.
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        args.push_back(word);
    std::vector<std::string> out;
    for (const auto& a : args) {
        // %F is matched only as a whole word. It expands to one argument per file, so a path
        // containing spaces, quotes or '$' reaches the command as one argument.
        if (a == "%F")
            out.insert(out.end(), files.begin(), files.end());
        else
            out.push_back(a);
    }
    return out;
}

// Lists every entry under root relative to root, with a trailing '/' for folders. Comparing two
// such sets therefore also catches an added or removed empty folder.
std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    return entries;
}

// True only when stat succeeds and the owner's execute bit is set; the group and other bits are
// ignored.
bool IsExecutable(const fs::path& file)
{
    struct stat st
    {
    };
    return stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// The turnkit command built beside the test executable.
std::string Turnkit()
{
    return (BinFolder() / "turnkit").string();
}

// The German language file of the first test. Its captions are the ones the registered menu files
// must carry.
const std::vector<std::string> GermanLines = {
    "language=German",          "cap_rotate=Drehen",      "cap_rotate270=Nach links",
    "cap_rotate90=Nach rechts", "cap_rotate180=Umdrehen", "cap_rotate90_hint=Im Uhrzeigersinn",
};

// Fresh fixture files, and a check that each got turned once by the verb.
struct TFixtureFiles
{
    std::vector<std::string> Paths;
    TFixtureFiles(const fs::path& dir, const std::string& stem)
    {
        // The second name holds a space, single quotes and '$' and has an upper-case extension, so
        // a command line that quotes badly or matches extensions by case shows up.
        for (const char* name : {"-1 photo.jpg", "-2 'quoted' $file.JPG"}) {
            Paths.push_back((dir / (stem + name)).string());
            // Every fixture file is 48 wide and 32 high.
            WriteFileBytes(Paths.back(), MakeJpeg(48, 32));
        }
    }
    void ExpectTurned(const std::string& verb) const
    {
        // A quarter turn in either direction swaps the sides to 32 by 48, while Rotate180 keeps 48
        // by 32.
        const auto expected = verb == "Rotate180" ? std::pair{48, 32} : std::pair{32, 48};
        for (const auto& p : Paths)
            EXPECT_EQ(JpegSize(p), expected) << p;
    }
};

} // namespace

TEST(TurnkitCommand, RegisteredMenusRotateAndUnregisterLeavesNothing)
{
    TPrivateHome home;
    const fs::path program = MakeProgram(home.Home() / "Quillon");
    WriteLanguageFile(program.parent_path() / "Languages" / "German.lng", GermanLines);
    home.SetSetting("Path", program.string());
    home.SetSetting("Settings/Language", "German");
    // Snapshot of the home after the fake program and the settings exist; after unregistration the
    // tree must match it again.
    const auto before = Tree(home.Home());
    // A separate temporary folder, so the turned photos never appear in the home tree that is
    // compared.
    testsupport::TempDir photos;

    ASSERT_EQ(testsupport::RunProgram({Turnkit(), "--register"}), 0);

    {
        // The class entries go into the same INI file as the program's own settings, under the
        // Classes group.
        QSettings settings(QString::fromStdString(home.SettingsFile().string()), QSettings::IniFormat);
        const QString classKey = "Classes/CLSID/" + QString::fromStdString(GuidToString(CLSID_TurnkitRotate));
        EXPECT_EQ(settings.value(classKey).toString(), "QuillonRotation");
        EXPECT_EQ(settings.value(classKey + "/InprocServer32").toString().toStdString(),
                  (BinFolder() / "libturnkit.so").string());
        EXPECT_EQ(settings.value(classKey + "/InprocServer32/ThreadingModel").toString(), "Apartment");
        // Each of the five extensions must name the same class id as its context-menu handler.
        for (const char* fileClass : {".jpg", ".jpeg", ".jpe", ".jp2", ".j2k"})
            EXPECT_EQ(
                settings
                    .value(QString("Classes/") + fileClass + "/shellex/ContextMenuHandlers/QuillonRotation")
                    .toString()
                    .toStdString(),
                GuidToString(CLSID_TurnkitRotate))
                << fileClass;
    }

    // std::map iterates in key order, so the loops below visit Rotate180, Rotate270, Rotate90, not
    // the order of the Actions value.
    const std::map<std::string, std::string> captions = {
        {"Rotate270", "Nach links"}, {"Rotate90", "Nach rechts"}, {"Rotate180", "Umdrehen"}};

    // Dolphin
    const fs::path serviceMenu = home.DataHome() / "kio/servicemenus/quillon-rotate.desktop";
    EXPECT_TRUE(IsExecutable(serviceMenu));
    TKeyFile desktop = ParseKeyFile(serviceMenu);
    EXPECT_EQ(desktop["Desktop Entry"]["Type"], "Service");
    EXPECT_EQ(desktop["Desktop Entry"]["MimeType"], "image/jpeg;image/jp2;image/x-jp2-codestream;");
    EXPECT_EQ(desktop["Desktop Entry"]["Actions"], "Rotate270;Rotate90;Rotate180;");
    EXPECT_EQ(desktop["Desktop Entry"]["X-KDE-Submenu"], "Drehen");
    for (const auto& [verb, caption] : captions) {
        SCOPED_TRACE("Dolphin " + verb);
        auto& action = desktop["Desktop Action " + verb];
        EXPECT_EQ(action["Name"], caption);
        TFixtureFiles files(photos.path(), "dolphin-" + verb);
        // The value is unescaped first and then split, the order a desktop-entry reader uses. Four
        // arguments means the command, one further word and the two fixture paths from %F.
        const auto args = SplitCommand(UnescapeValue(action["Exec"]), files.Paths);
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], Turnkit());
        EXPECT_EQ(testsupport::RunProgram(args), 0);
        files.ExpectTurned(verb);
    }
    // Only the two quarter turns are checked for icons. Each Icon value is read as a path whose
    // file must hold more than eight bytes.
    for (const char* icon : {"Rotate270", "Rotate90"})
        EXPECT_EQ(ReadFileBytes(desktop[std::string("Desktop Action ") + icon]["Icon"]).size() > 8, true)
            << icon;

    // Nautilus: a script per command in a folder named like the submenu
    for (const auto& [verb, caption] : captions) {
        SCOPED_TRACE("Nautilus " + verb);
        // The folder takes the submenu caption and each script takes its action's caption, e.g.
        // nautilus/scripts/Drehen/Umdrehen.
        const fs::path script = home.DataHome() / "nautilus/scripts/Drehen" / caption;
        EXPECT_TRUE(IsExecutable(script));
        TFixtureFiles files(photos.path(), "nautilus-" + verb);
        // The script is run directly with both photo paths as its arguments.
        std::vector<std::string> args = {script.string()};
        args.insert(args.end(), files.Paths.begin(), files.Paths.end());
        EXPECT_EQ(testsupport::RunProgram(args), 0);
        files.ExpectTurned(verb);
    }

    // Nemo: one action per command, grouped by the layout file
    for (const auto& [verb, caption] : captions) {
        SCOPED_TRACE("Nemo " + verb);
        // Nemo action files use the verb in lower case, e.g. Rotate90 gives
        // quillon-rotate90.nemo_action.
        std::string lower = verb;
        for (auto& c : lower)
            c = char(std::tolower(c));
        TKeyFile action = ParseKeyFile(home.DataHome() / ("nemo/actions/quillon-" + lower + ".nemo_action"));
        EXPECT_EQ(action["Nemo Action"]["Name"], caption);
        EXPECT_EQ(action["Nemo Action"]["Selection"], "notnone");
        EXPECT_EQ(action["Nemo Action"]["Mimetypes"], "image/jpeg;image/jp2;image/x-jp2-codestream;");
        TFixtureFiles files(photos.path(), "nemo-" + verb);
        const auto args = SplitCommand(UnescapeValue(action["Nemo Action"]["Exec"]), files.Paths);
        EXPECT_EQ(testsupport::RunProgram(args), 0);
        files.ExpectTurned(verb);
    }
    // The layout file lives under the config home, not the data home like the action files.
    const auto layoutBytes = ReadFileBytes(home.ConfigHome() / "nemo/actions-tree.json");
    // Bytes that are not valid JSON would give a null document, an empty toplevel array and a
    // failed size check.
    const auto layout = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(layoutBytes.data()), qsizetype(layoutBytes.size())));
    const QJsonArray top = layout.object()["toplevel"].toArray();
    // Exactly one top-level entry: a submenu that holds the three actions.
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0].toObject()["type"].toString(), "submenu");
    EXPECT_EQ(top[0].toObject()["user-label"].toString(), "Drehen");
    EXPECT_EQ(top[0].toObject()["children"].toArray().size(), 3);

    // Registering again (say, after a change of language) replaces the first registration.
    home.SetSetting("Settings/Language", "English");
    ASSERT_EQ(testsupport::RunProgram({Turnkit(), "--register"}), 0);
    // The German folder being gone shows that the new registration removed the earlier one's files
    // rather than writing beside them.
    EXPECT_FALSE(fs::exists(home.DataHome() / "nautilus/scripts/Drehen"));
    EXPECT_TRUE(fs::exists(home.DataHome() / "nautilus/scripts/Rotate/Lossless rotate CW  (90)"));
    // Restores the language that was set when the snapshot was taken.
    home.SetSetting("Settings/Language", "German");

    ASSERT_EQ(testsupport::RunProgram({Turnkit(), "--unregister"}), 0);
    // Every file and folder that registration created, emptied folders included, must be gone.
    EXPECT_EQ(Tree(home.Home()), before);
    QSettings settings(QString::fromStdString(home.SettingsFile().string()), QSettings::IniFormat);
    // filter matches substrings, so no top-level group whose name contains "Classes" may remain.
    EXPECT_TRUE(settings.childGroups().filter("Classes").isEmpty())
        << settings.childGroups().join(",").toStdString();
    // The program's own settings survive unregistration.
    EXPECT_EQ(settings.value("Path").toString().toStdString(), program.string());
}

TEST(TurnkitCommand, RegistrationLeavesOtherPeoplesFilesAlone)
{
    TPrivateHome home;
    // The user's own Nemo layout is not replaced, and survives unregistration.
    const fs::path layout = home.ConfigHome() / "nemo/actions-tree.json";
    fs::create_directories(layout.parent_path());
    // The user's layout holds just the two bytes "{}".
    WriteFileBytes(layout, {'{', '}'});
    // Path is present but empty, and registration must still succeed.
    home.SetSetting("Path", "");
    // The data home is created before the snapshot, so its existence is part of the baseline.
    fs::create_directories(home.DataHome());
    const auto before = Tree(home.Home());

    ASSERT_EQ(testsupport::RunProgram({Turnkit(), "--register"}), 0);
    EXPECT_EQ(ReadFileBytes(layout), (std::vector<uint8_t>{'{', '}'}));
    // A menu file the user changed after registration is theirs now.
    const fs::path serviceMenu = home.DataHome() / "kio/servicemenus/quillon-rotate.desktop";
    auto edited = ReadFileBytes(serviceMenu);
    // The appended '#' makes the file differ from what registration wrote, and unregistration must
    // then keep it.
    edited.push_back('#');
    WriteFileBytes(serviceMenu, edited);
    ASSERT_EQ(testsupport::RunProgram({Turnkit(), "--unregister"}), 0);
    EXPECT_EQ(ReadFileBytes(serviceMenu), edited);
    // The test removes the kept file and its two folders itself; everything else registration
    // wrote must already be gone.
    fs::remove(serviceMenu);
    fs::remove(serviceMenu.parent_path());
    fs::remove(serviceMenu.parent_path().parent_path());
    EXPECT_EQ(Tree(home.Home()), before);

    // A file of the same name as one of ours makes the registration fail, undoing what it wrote.
    const fs::path foreign = home.DataHome() / "nemo/actions/quillon-rotate90.nemo_action";
    fs::create_directories(foreign.parent_path());
    WriteFileBytes(foreign, {'x'});
    // This baseline includes the foreign file and the folders made for it.
    const auto withForeign = Tree(home.Home());
    EXPECT_NE(testsupport::RunProgram({Turnkit(), "--register"}), 0);
    EXPECT_EQ(ReadFileBytes(foreign), (std::vector<uint8_t>{'x'}));
    // An equal tree shows that every menu file written before the clash was removed again.
    EXPECT_EQ(Tree(home.Home()), withForeign);
    QSettings settings(QString::fromStdString(home.SettingsFile().string()), QSettings::IniFormat);
    // The class entries were rolled back too; contains checks for a top-level group named exactly
    // "Classes".
    EXPECT_FALSE(settings.childGroups().contains("Classes"));
}

TEST(TurnkitCommand, FailuresGiveANonZeroExit)
{
    TPrivateHome home;
    testsupport::TempDir dir;
    const std::string good = (dir / "good.jpg").string();
    const std::string jp2 = (dir / "picture.jp2").string();
    // Bytes written as picture.jp2; the rows below expect exit 1 for them and the file unchanged
    // afterwards.
    const std::vector<uint8_t> jp2Bytes = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    WriteFileBytes(good, MakeJpeg(48, 32));
    WriteFileBytes(jp2, jp2Bytes);
    // Exit 1 for a file that cannot be rotated, exit 2 for a bad command line: an unknown verb, a
    // verb without files, or no arguments at all.
    const struct
    {
        std::vector<std::string> Args;
        int Exit;
    } rows[] = {
        {{"Rotate90", (dir / "missing.jpg").string()}, 1},
        {{"Rotate90", jp2}, 1},
        {{"Rotate90", jp2, good}, 1},
        {{"Rotate45", good}, 2},
        {{"Rotate90"}, 2},
        {{}, 2},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {Turnkit()};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        EXPECT_EQ(testsupport::RunProgram(args), row.Exit) << ::testing::PrintToString(row.Args);
    }
    EXPECT_EQ(ReadFileBytes(jp2), jp2Bytes);
    // 48 by 32 turned once gives 32 by 48, and a second quarter turn would give 48 by 32 again. So
    // the Rotate45 row did not touch the file, and the row with the .jp2 still rotated it despite
    // exiting 1.
    EXPECT_EQ(JpegSize(good), (std::pair{32, 48})) << "turned once, by the row that also had the .jp2";
}

// A file manager's menu runs the command for every rotation: the rotation loads neither the menu
// module nor the Qt it brings, reads no settings, and works without the module beside it.
TEST(TurnkitCommand, RotationNeedsNeitherTheMenuModuleNorQt)
{
    TPrivateHome home;
    testsupport::TempDir dir;
    // The second row runs turnkit from this folder, where only the command and libturnkit.so
    // exist.
    CopyServerWithoutMenuModule(dir / "alone");
    const struct
    {
        const char* Name;
        fs::path Folder;
    } rows[] = {
        {"beside the menu module", BinFolder()},
        {"without the menu module", dir / "alone"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string photo = (dir / "photo.jpg").string();
        WriteFileBytes(photo, MakeJpeg(48, 32));
        // LD_DEBUG=files makes the loader list every library it opens, in <output>.<pid>.
        const fs::path logs = dir / "loader";
        fs::create_directories(logs);
        ASSERT_EQ(
            testsupport::RunProgram({"env", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (logs / "log").string(),
                                     (row.Folder / "turnkit").string(), "Rotate90", photo}),
            0);
        EXPECT_EQ(JpegSize(photo), (std::pair{32, 48}));
        std::string opened;
        for (const auto& log : fs::directory_iterator(logs))
            for (const uint8_t c : ReadFileBytes(log.path()))
                opened += char(c);
        // Emptied so that the next row's logs start fresh.
        fs::remove_all(logs);
        // Finding libturnkit.so shows the log really was captured, so the two absence checks below
        // mean something.
        EXPECT_NE(opened.find("libturnkit.so"), std::string::npos) << "the loader's list was read";
        EXPECT_EQ(opened.find("libQt6"), std::string::npos) << "Qt was loaded";
        EXPECT_EQ(opened.find("turnkitmenu"), std::string::npos) << "the menu module was loaded";
        // This test never writes a setting, so the settings file must still be missing after the
        // runs.
        EXPECT_FALSE(fs::exists(home.SettingsFile())) << "the settings were read";
    }
}

// The command killed at random moments of a rotation of a large photo: its name always holds the whole
// original or the whole rotation, and nothing else stays in the folder once it is listed.
TEST(TurnkitCommand, KilledAnywhereTheNameHoldsTheOriginalOrTheRotation)
{
    TPrivateHome home;
    testsupport::TempDir dir;
    const std::vector<uint8_t> original = MakeJpeg(3000, 2000);
    // 3000 by 2000 pixels must encode to more than 3 << 20 = 3,145,728 bytes.
    ASSERT_GT(original.size(), size_t(3) << 20);
    const fs::path photo = dir / "photo.jpg";
    std::vector<uint8_t> rotated;
    int kept = 0, turned = 0, strays = 0;
    // The first callback writes the original photo, the second stores the photo's bytes as the
    // rotated result, and the third checks the folder.
    ASSERT_TRUE(testsupport::RunAndKill(
        {Turnkit(), "Rotate90", photo.string()}, 24, [&] { WriteFileBytes(photo, original); },
        [&] { rotated = ReadFileBytes(photo); },
        [&] {
            const std::vector<uint8_t> now = ReadFileBytes(photo);
            // The photo is either exactly the original or exactly the rotation, never truncated or
            // a mix of the two.
            EXPECT_TRUE(now == original || now == rotated) << now.size() << " bytes";
            (now == original ? kept : turned)++;
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                if (entry.path() == photo)
                    continue;
                ++strays;
                // Any other entry counts as a leftover and must be accepted and deleted by
                // RemoveLeftover at the current time.
                EXPECT_TRUE(platform::RemoveLeftover(dir.path().string(), entry.path().filename().string(),
                                                     testsupport::Now()))
                    << entry.path();
            }
            // After the leftovers are removed, only the photo remains.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        }));
    // Guards the check above: if rotation changed nothing, every state would trivially match.
    ASSERT_NE(rotated, original);
    // The counts are only printed, never asserted.
    std::printf("kept %d, turned %d, temporary files left %d\n", kept, turned, strays);
}

namespace {

// The Exif thumbnail of file as exiftool extracts it; null when it has none.
QImage ExifThumbnailOf(const fs::path& file)
{
    std::string bytes;
    // -b writes the thumbnail's raw bytes to the captured output, which is then decoded as JPEG;
    // empty output gives a null QImage.
    testsupport::RunProgram({"exiftool", "-b", "-ThumbnailImage", file.string()}, &bytes);
    return QImage::fromData(QByteArray::fromStdString(bytes), "JPEG");
}

// What exiftool reads, but for the file system's fields and the thumbnail's directory.
std::string TagsBesideThumbnail(const fs::path& file)
{
    std::string out;
    // -a keeps duplicate tags and -G1 prefixes each tag with its group, so the same tag in two
    // directories is compared separately.
    testsupport::RunProgram({"exiftool", "-a", "-G1", "-s", "-x", "System:all", "-x", "ExifTool:all", "-x",
                             "Composite:all", "-x", "IFD1:all", file.string()},
                            &out);
    return out;
}

// Mean difference per channel of two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b)
{
    // Both images are converted to RGB32 so that pixel() yields comparable values whatever their
    // source formats.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Divides by three channels times the pixel count, giving a value from 0 to 255; identical
    // pictures give 0.
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

// A photo's embedded thumbnail turns with it: it then shows the picture as the picture now lies.
// One that cannot be turned exactly (its rows are no whole number of blocks) is left out.
TEST(TurnkitCommand, TheExifThumbnailTurnsWithThePicture)
{
    // The whole test is skipped unless all three tools are installed.
    for (const char* program : {"exiftool", "jpegtran", "convert"})
        if (!testsupport::HaveProgram(program))
            GTEST_SKIP() << program << " missing";
    TPrivateHome home;
    testsupport::TempDir dir;
    // Four coloured quarters, so that every turn shows; the thumbnail is the same picture small.
    const fs::path picture = dir / "picture.jpg";
    // A 640 by 480 picture: red beside lime on top, blue beside yellow below.
    ASSERT_EQ(testsupport::RunProgram(
                  {"convert",   "-size",   "320x240", "xc:red",  "-size",    "320x240", "xc:lime",
                   "+append",   "(",       "-size",   "320x240", "xc:blue",  "-size",   "320x240",
                   "xc:yellow", "+append", ")",       "-append", "-quality", "95",      picture.string()}),
              0);
    // Sampling is what convert uses for the thumbnail, and Kept says whether turnkit must keep it.
    // With 2x2, blocks are 16 pixels tall and 120 / 16 = 7.5, so Rotate90 drops it; with 2x1,
    // blocks are 8 tall and 120 / 8 = 15. Rotate270 with 2x2 stays kept; its width of 160 is ten
    // whole blocks.
    const struct
    {
        const char* Verb;
        const char* Degrees;
        const char* Sampling; // of the thumbnail
        bool Kept;
    } cases[] = {
        {"Rotate90", "90", "2x1", true},   {"Rotate180", "180", "2x1", true},
        {"Rotate270", "270", "2x1", true}, {"Rotate90", "90", "2x2", false},
        {"Rotate270", "270", "2x2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Verb) + " " + c.Sampling);
        const fs::path thumb = dir / "thumb.jpg";
        const fs::path photo = dir / "photo.jpg";
        const fs::path reference = dir / "reference.jpg";
        // The '!' forces exactly 160 by 120, whatever the aspect ratio.
        ASSERT_EQ(testsupport::RunProgram({"convert", picture.string(), "-resize", "160x120!",
                                           "-sampling-factor", c.Sampling, "-quality", "95", thumb.string()}),
                  0);
        // Each case starts from the unturned picture.
        fs::copy_file(picture, photo, fs::copy_options::overwrite_existing);
        ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                           "-ThumbnailImage<=" + thumb.string(), photo.string()}),
                  0);
        ASSERT_EQ(ExifThumbnailOf(photo).size(), QSize(160, 120));
        // The reference is made from the photo before turnkit rotates that same photo in place.
        ASSERT_EQ(testsupport::RunProgram({"jpegtran", "-copy", "all", "-trim", "-rotate", c.Degrees,
                                           "-outfile", reference.string(), photo.string()}),
                  0);
        ASSERT_EQ(testsupport::RunProgram({Turnkit(), c.Verb, photo.string()}), 0);

        const QImage turned(QString::fromStdString(photo.string()));
        // The two decoded pictures must be identical, pixel for pixel.
        EXPECT_EQ(turned, QImage(QString::fromStdString(reference.string()))) << "jpegtran turns it alike";
        const QImage thumbnail = ExifThumbnailOf(photo);
        if (!c.Kept) {
            EXPECT_TRUE(thumbnail.isNull());
        } else {
            // Rotate180 keeps 160 by 120; either quarter turn gives 120 by 160.
            const QSize size = std::string(c.Degrees) == "180" ? QSize(160, 120) : QSize(120, 160);
            ASSERT_EQ(thumbnail.size(), size);
            const QImage expected = turned.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // An average of up to 12 levels out of 255 allows for JPEG loss and differences in
            // scaling.
            EXPECT_LT(MeanDifference(thumbnail, expected), 12.0);
        }
        // Every other tag stands as jpegtran leaves it (which also updates the Exif image size).
        EXPECT_EQ(TagsBesideThumbnail(photo), TagsBesideThumbnail(reference));
    }
}
