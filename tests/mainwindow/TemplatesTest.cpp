// Metadata templates and the hidden-field list of the main window: the exact bytes of both files,
// which rows an imported template marks, and what a template refuses.
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "core/MetaLines.h"
#include "core/SheetLines.h"
#include "core/WideStrings.h"
#include "core/qmDataHelper.h"
#include "core/qmIptcText.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <functional>
#include <map>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

QByteArray FileBytes(const fs::path& path)
{
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void WriteBytes(const fs::path& path, const QByteArray& bytes)
{
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The file dialog answers with a path set by the test.
class TTemplateMain : public TfmMain
{
public:
    TTemplateMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
    QString Chosen;
    QString Proposed;

protected:
    QString ChooseTemplateFile(bool forSave, const QString& proposed) override
    {
        Q_UNUSED(forSave);
        Proposed = proposed;
        return Chosen;
    }
};

QStringList Marked(const TMetaGridModel* model)
{
    QStringList names;
    for (int row = 0; row < model->Count(); ++row)
        if (model->Row(row).Modified)
            names.append(model->Row(row).Name);
    return names;
}

class TemplatesTest : public TPhotoFolderTest<TTemplateMain>
{
protected:
    void SetUp() override
    {
        TPhotoFolderTest::SetUp();
        if (IsSkipped())
            return;
        if (!CopyCorpus({"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"}, photos_))
            GTEST_SKIP() << "corpus not available";
    }

    void Open() { OpenWindow(3); }

    void Select(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names)
            paths.append(Q(photos_ / name.toStdString()));
        TPhotoFolderTest::Select(List(), paths);
    }

    const TMetaGridModel* ExifModel() const { return ExifOf(*window_)->StrGrid->Model(); }
    const TMetaGridModel* IptcModel() const { return IptcOf(*window_)->StrGrid->Model(); }
    QString ExifValue(const char* name) const
    {
        return ExifModel()->Row(ExifModel()->FindRow(QString::fromLatin1(name))).Value;
    }

    fs::path HiddenFile() const { return dir_ / "data" / "Norvale" / "Quillon" / "Common" / "exif.rec"; }
};

} // namespace

TEST_F(TemplatesTest, ExportWritesEveryPanelLineAsUtf16WithMark)
{
    Open();
    Select({"Canon_40D.jpg"});
    window_->Chosen = Q(dir_ / "canon.info");
    ASSERT_TRUE(ActionOf(*window_, "ActExport")->isEnabled());
    ActionOf(*window_, "ActExport")->trigger();

    QStringList lines;
    ExifOf(*window_)->GetValues(lines, true);
    ASSERT_EQ(lines.size(), 108);
    IptcOf(*window_)->GetValues(lines, true);
    ASSERT_EQ(lines.size(), 108 + 68);
    EXPECT_TRUE(lines.contains(QStringLiteral("Make=Canon")));
    // The zeros the panel shows for the GPS position the file lacks are not saved.
    EXPECT_TRUE(lines.contains(QStringLiteral("GPSLatitudeDegrees=0")));
    lines = BlankAbsentValues(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("GPSLatitudeDegrees=")));
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QByteArray expected = QByteArray("\xFF\xFE", 2) + QByteArray(utf16(lines.join("\r\n") + "\r\n"));
    EXPECT_EQ(FileBytes(dir_ / "canon.info"), expected);
}

namespace {

// Sets one variable for the life of the object.
class TEnvScope
{
public:
    TEnvScope(const char* name, const std::string& value) : name_(name), saved_(qgetenv(name))
    {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~TEnvScope() { qputenv(name_, saved_); }

private:
    const char* name_;
    QByteArray saved_;
};

} // namespace

// The dialogs start in a folder that exists: where the last template was saved, else the documents
// folder the system names (made when missing), else home.
TEST_F(TemplatesTest, DialogsStartInAFolderThatExists)
{
    struct Row
    {
        const char* Name;
        const char* UserDirs; // the user-dirs file; nullptr: none
        const char* Folder;   // below the home folder
    };
    const Row rows[] = {
        {"FreshAccount", nullptr, ""},
        {"DocumentsNamedButMissing", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/Papers"},
    };
    Open();
    Select({"Canon_40D.jpg"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        fs::remove_all(dir_ / "home");
        fs::remove_all(dir_ / "config");
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "config");
        if (row.UserDirs)
            WriteBytes(dir_ / "config" / "user-dirs.dirs", row.UserDirs);
        const TEnvScope home("HOME", (dir_ / "home").string());
        const TEnvScope config("XDG_CONFIG_HOME", (dir_ / "config").string());
        const QString folder = Q(dir_ / "home") + QString::fromLatin1(row.Folder);
        window_->Chosen.clear();
        ActionOf(*window_, "ActExport")->trigger();
        EXPECT_EQ(window_->Proposed.toStdString(),
                  (folder + QStringLiteral("/Canon_40D.info")).toStdString());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        ActionOf(*window_, "ActImport")->trigger();
        EXPECT_EQ(window_->Proposed.toStdString(),
                  (folder + QStringLiteral("/Canon_40D.info")).toStdString());
    }

    // Once a template is saved, both dialogs start where it went.
    fs::create_directories(dir_ / "templates");
    window_->Chosen = Q(dir_ / "templates" / "mine.info");
    ActionOf(*window_, "ActExport")->trigger();
    ASSERT_TRUE(fs::exists(dir_ / "templates" / "mine.info"));
    window_->Chosen.clear();
    for (QAction* action : {ActionOf(*window_, "ActImport"), ActionOf(*window_, "ActExport")}) {
        action->trigger();
        EXPECT_EQ(window_->Proposed.toStdString(), (dir_ / "templates" / "Canon_40D.info").string());
    }
}

TEST_F(TemplatesTest, ExportOverAnExistingFileAsksFirst)
{
    Open();
    Select({"Canon_40D.jpg"});
    for (const char* answer : {"cap_no", "cap_yes"}) {
        SCOPED_TRACE(answer);
        WriteBytes(dir_ / "old.info", "old");
        window_->Chosen = Q(dir_ / "old.info");
        TSeenBox seen;
        AnswerNextBox(window_.get(), LangObj->Translate(QString::fromLatin1(answer)), seen);
        ActionOf(*window_, "ActExport")->trigger();
        EXPECT_EQ(seen.Count, 1);
        EXPECT_TRUE(seen.Text.contains(window_->Chosen));
        EXPECT_EQ(FileBytes(dir_ / "old.info") == "old", QByteArray(answer) == "cap_no");
    }
}

TEST_F(TemplatesTest, ImportMarksOnlyTheRowsTheTemplateNames)
{
    struct Row
    {
        const char* Name;
        QByteArray Bytes;
        QStringList Exif; // rows marked
        QStringList Iptc; // rows marked
        QString Artist;   // the Artist cell afterwards
        bool Refused;     // "mess_error", nothing changed
    };
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QString zoe = QStringLiteral("Zo\u00eb");
    const Row rows[] = {
        {"Utf16WithMark",
         "\xFF\xFE" + QByteArray(utf16(QStringLiteral("Artist=Ann\r\nObjectName=Harbour\r\n"))),
         {"Artist"},
         {"ObjectName"},
         "Ann",
         false},
        {"Utf8ByHandWithUnknownLines",
         "Artist=Zo\xC3\xAB\nUnknownField=1\nno line\n",
         {"Artist"},
         {},
         zoe,
         false},
        {"CodePage", "Artist=Zo\xEB\r\n", {"Artist"}, {}, zoe, false},
        {"NoKnownLine", "UnknownField=1\r\nno line\r\n", {}, {}, QString(), true},
        {"Empty", QByteArray(), {}, {}, QString(), true},
        // A line that cannot be applied refuses the lines before it as well.
        {"FailingLine", "Artist=Ann\r\nExposureTime=1/0\r\nObjectName=Harbour\r\n", {}, {}, QString(), true},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        Select({"Canon_40D.jpg"});
        ASSERT_EQ(QString::fromStdU16String(DM->ImageMain.Params.FILENAME), Q(photos_ / "Canon_40D.jpg"));
        const QString before = ExifValue("Artist");
        WriteBytes(dir_ / "t.info", row.Bytes);
        window_->Chosen = Q(dir_ / "t.info");
        TSeenBox seen;
        if (row.Refused)
            AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), seen);
        ActionOf(*window_, "ActImport")->trigger();
        EXPECT_EQ(seen.Count, row.Refused ? 1 : 0);
        if (row.Refused) {
            EXPECT_TRUE(seen.Text.startsWith(LangObj->Translate(QStringLiteral("mess_error"))));
        }
        EXPECT_EQ(Marked(ExifModel()), row.Exif);
        EXPECT_EQ(Marked(IptcModel()), row.Iptc);
        EXPECT_EQ(ExifValue("Artist"), row.Refused ? before : row.Artist);
        EXPECT_EQ(ActionOf(*window_, "ActSave")->isEnabled(), !row.Refused);
        EXPECT_FALSE(window_->IsTemplateApplied());
        // Back to the file's own values for the next row.
        window_->RefreshFrames();
        ActionOf(*window_, "ActSave")->setEnabled(false);
    }
}

TEST_F(TemplatesTest, ImportIntoSeveralFilesMarksTheNamedFieldsEvenWhereTheShownRecordAgrees)
{
    Open();
    Select({"Canon_40D.jpg"});
    const QString make = ExifValue("Make");
    ASSERT_FALSE(make.isEmpty());
    Select({"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"});
    ASSERT_EQ(window_->GetSelectedFiles().size(), 3);

    QString reason;
    ASSERT_TRUE(
        SaveWideLines(Q(dir_ / "t.info"), {"Make=" + make, "Artist=Ann", "ObjectName=Harbour"}, reason));
    window_->Chosen = Q(dir_ / "t.info");
    ActionOf(*window_, "ActImport")->trigger();

    EXPECT_TRUE(window_->IsTemplateApplied());
    EXPECT_EQ(Marked(ExifModel()), (QStringList{"Make", "Artist"}));
    EXPECT_EQ(Marked(IptcModel()), QStringList{"ObjectName"});
    // The rows the template leaves out stay empty, as a multi-selection shows them.
    EXPECT_EQ(ExifValue("Model"), QString());
    EXPECT_EQ(ExifValue("Make"), make);
    EXPECT_TRUE(ActionOf(*window_, "ActSave")->isEnabled());
}

TEST_F(TemplatesTest, HiddenFieldListFile)
{
    struct Row
    {
        const char* Name;
        bool Before;         // exif.rec exists when the window opens
        QStringList Set;     // the list when the window closes
        QByteArray Expected; // the file afterwards; empty: no file
    };
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const Row rows[] = {
        {"CreatesTheCommonFolder",
         false,
         {"Artist", "Keywords"},
         "\xFF\xFE" + QByteArray(utf16(QStringLiteral("Artist\r\nKeywords\r\n")))},
        {"EmptyListDeletesTheFile", true, {}, {}},
        {"EmptyListWithoutFile", false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        fs::remove_all(dir_ / "data" / "Norvale");
        if (row.Before) {
            fs::create_directories(HiddenFile().parent_path());
            WriteBytes(HiddenFile(), "\xFF\xFE" + QByteArray(utf16(QStringLiteral("Make\r\n"))));
        }
        Open();
        EXPECT_EQ(window_->GetHiddenFields(), row.Before ? QStringList{"Make"} : QStringList{});
        window_->GetHiddenFields() = row.Set;
        window_.reset();
        EXPECT_EQ(fs::exists(HiddenFile()), !row.Expected.isEmpty());
        if (!row.Expected.isEmpty()) {
            EXPECT_EQ(FileBytes(HiddenFile()), row.Expected);
        }
    }
}

TEST_F(TemplatesTest, HiddenFieldsAreLeftOutOfThePanels)
{
    fs::create_directories(HiddenFile().parent_path());
    // Written by hand in UTF-8.
    WriteBytes(HiddenFile(), "Artist\nKeywords\n");
    Open();
    EXPECT_EQ(window_->GetHiddenFields(), (QStringList{"Artist", "Keywords"}));
    EXPECT_TRUE(ExifModel()->Row(ExifModel()->FindRow("Artist")).Hidden);
    EXPECT_FALSE(ExifModel()->Row(ExifModel()->FindRow("Make")).Hidden);
    EXPECT_TRUE(IptcModel()->Row(IptcModel()->FindRow("Keywords")).Hidden);
}

namespace {

std::string Exiv2Value(const fs::path& file, const char* key)
{
    std::string out;
    testsupport::RunProgram({"exiv2", "-q", "-K", key, "-Pv", file.string()}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

TEST_F(TemplatesTest, TemplateExportedAndSavedIntoThreeFiles)
{
    if (!testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "exiv2 missing";
    const QStringList names{"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"};
    Open();
    Select({names.first()});
    window_->Chosen = Q(dir_ / "canon.info");
    ActionOf(*window_, "ActExport")->trigger();
    // Edited by hand before it is applied.
    QStringList lines;
    QString reason;
    ASSERT_TRUE(LoadWideLines(window_->Chosen, lines, reason));
    lines.replaceInStrings(QRegularExpression("^Artist=.*"), "Artist=Template Artist");
    lines.replaceInStrings(QRegularExpression("^ObjectName=.*"), "ObjectName=Harbour");
    ASSERT_TRUE(SaveWideLines(window_->Chosen, lines, reason));

    // Make and Model are left out: the Nikon file's maker note is of another make.
    const char* const keys[] = {"Exif.Image.Artist", "Iptc.Application2.ObjectName"};
    std::map<QString, std::string> oldModels;
    for (const QString& name : names)
        oldModels[name] = Exiv2Value(photos_ / name.toStdString(), "Exif.Image.Model");
    ASSERT_NE(oldModels[names[0]], oldModels[names[1]]);

    Select(names);
    ActionOf(*window_, "ActImport")->trigger();
    ASSERT_TRUE(ActionOf(*window_, "ActSave")->isEnabled());
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();

    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const std::string first = Exiv2Value(photos_ / names[0].toStdString(), key);
        for (const QString& name : names)
            EXPECT_EQ(Exiv2Value(photos_ / name.toStdString(), key), first) << name.toStdString();
    }
    EXPECT_EQ(Exiv2Value(photos_ / names[1].toStdString(), "Exif.Image.Artist"), "Template Artist");
    EXPECT_EQ(Exiv2Value(photos_ / names[1].toStdString(), "Iptc.Application2.ObjectName"), "Harbour");
    EXPECT_EQ(Exiv2Value(photos_ / names[1].toStdString(), "Exif.Image.Model"), oldModels[names[1]]);
    // Each backup holds the file's own values from before the template.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QStringList backup;
        QString reason;
        ASSERT_TRUE(TDataHelper().LoadBackup(Q(photos_ / name.toStdString()), backup, reason));
        // Some cameras pad the model with blanks, which exiv2 leaves out.
        const QStringList model = backup.filter(QRegularExpression("^Model="));
        ASSERT_EQ(model.size(), 1);
        EXPECT_EQ(model.first().trimmed().toStdString(), "Model=" + oldModels[name]);
        EXPECT_FALSE(backup.contains(QStringLiteral("Artist=Template Artist")));
    }
}

namespace {

std::string ExiftoolValue(const fs::path& file, const char* tag)
{
    std::string out;
    // The bare value: line breaks as they are, list items joined by ", ".
    testsupport::RunProgram({"exiftool", "-b", "-n", "-sep", ", ", std::string("-") + tag, file.string()},
                            &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

// A template holds every field of its source, also those that only describe that file; applied, it
// changes only what it gives a value and what fits the target.
TEST_F(TemplatesTest, TemplateLeavesWhatDescribesTheTargetFile)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const QStringList names{"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"};
    for (const QString& name : names)
        ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-ImageUniqueID=00112233",
                                           "-Artist=Old", "-IPTC:City=Oslo",
                                           (photos_ / name.toStdString()).string()}),
                  0);
    // Canon and Pentax files without a maker note; the Nikon file holds a Nikon note.
    QString reason;
    ASSERT_TRUE(SaveWideLines(Q(dir_ / "t.info"),
                              {"Make=Canon", "Model=Canon EOS 40D", "ImageUniqueID=", "ExifImageWidth=480",
                               "ExifImageHeight=360", "Artist=Ann", "City=", "ObjectName=Harbour"},
                              reason));
    struct Expected
    {
        const char* File;
        const char* Make;
        const char* Model;
        const char* Width;
        const char* Height;
    };
    const Expected expected[] = {
        {"Canon_40D.jpg", "Canon", "Canon EOS 40D", "100", "68"},
        {"Nikon_COOLPIX_P1.jpg", "NIKON", "COOLPIX P1", "100", "75"},
        {"Pentax_K10D.jpg", "Canon", "Canon EOS 40D", "100", "72"},
    };
    const auto check = [&](const Expected& file) {
        SCOPED_TRACE(file.File);
        const fs::path path = photos_ / file.File;
        EXPECT_EQ(ExiftoolValue(path, "Make"), file.Make);
        EXPECT_EQ(ExiftoolValue(path, "Model"), file.Model);
        EXPECT_EQ(ExiftoolValue(path, "ExifImageWidth"), file.Width);
        EXPECT_EQ(ExiftoolValue(path, "ExifImageHeight"), file.Height);
        EXPECT_EQ(ExiftoolValue(path, "ImageUniqueID"), "00112233");
        EXPECT_EQ(ExiftoolValue(path, "Artist"), "Ann");
        EXPECT_EQ(ExiftoolValue(path, "City"), "Oslo");
        EXPECT_EQ(ExiftoolValue(path, "ObjectName"), "Harbour");
    };
    Open();
    window_->Chosen = Q(dir_ / "t.info");

    // One file with another make's note: the panel marks only what will be written.
    Select({names[1]});
    ActionOf(*window_, "ActImport")->trigger();
    EXPECT_EQ(Marked(ExifModel()), QStringList{"Artist"});
    EXPECT_EQ(Marked(IptcModel()), QStringList{"ObjectName"});
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();
    check(expected[1]);

    // Several files: each is judged by its own note when saved.
    Select(names);
    ActionOf(*window_, "ActImport")->trigger();
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();
    for (const Expected& file : expected)
        check(file);
}

// Values with line breaks, and a copyright of two parts, go through a backup and a template whole, and
// are written back as they were.
TEST_F(TemplatesTest, LineBreaksAndTwoPartTextsSurviveBackupAndTemplate)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    struct Field
    {
        const char* Tag;   // as exiftool writes and reads it
        std::string Value; // set by exiftool, expected back
    };
    const Field fields[] = {
        {"Caption-Abstract", "Line one\nLine two"},
        {"SpecialInstructions", "C:\\new\\path\nnext"},
        {"Keywords", "alpha, beta"},
        {"UserComment", "first\nsecond"},
        {"ImageDescription", "top\n\nbottom"},
        // Two parts with a NUL between them, which exiftool shows as a line break.
        {"Copyright", "Ann Photographer\nBob Editor"},
    };
    const std::string copyright("Ann Photographer\0Bob Editor\0", 28);
    const auto setAll = [&](const fs::path& file, bool own) {
        std::vector<std::string> args{"exiftool", "-q", "-overwrite_original", "-sep", ", "};
        for (const Field& field : fields)
            args.push_back(std::string("-") + field.Tag + "=" + (own ? field.Value : std::string("other")));
        args.push_back(file.string());
        ASSERT_EQ(testsupport::RunProgram(args), 0);
        if (own) {
            // exiftool writes the line break as typed; the standard's form has the NUL there.
            QByteArray bytes = FileBytes(file);
            bytes.replace("Ann Photographer\nBob Editor", QByteArray(copyright.data(), 27));
            WriteBytes(file, bytes);
        }
    };
    const auto check = [&](const fs::path& file) {
        for (const Field& field : fields)
            EXPECT_EQ(ExiftoolValue(file, field.Tag), field.Value) << field.Tag << " in " << file.filename();
        EXPECT_TRUE(FileBytes(file).contains(QByteArray(copyright.data(), qsizetype(copyright.size()))))
            << file.filename();
    };
    const fs::path source = photos_ / "Canon_40D.jpg";
    const fs::path target = photos_ / "Pentax_K10D.jpg";
    setAll(source, true);
    setAll(target, false);
    Open();
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);

    // Backup, the file changed by another program, restore and save.
    Select({"Canon_40D.jpg"});
    ActionOf(*window_, "ActBackUp")->trigger();
    setAll(source, false);
    const auto reread = [&] {
        Select({"Nikon_COOLPIX_P1.jpg"});
        Select({"Canon_40D.jpg"});
    };
    reread();
    // The file changed by another program is a new file: Restore would ask whether the backup goes
    // into it (SaveTest answers that question); here the backup is taken as this file's.
    QString reason;
    ASSERT_TRUE(TDataHelper().KeepBackupOwner(Q(photos_ / "Canon_40D.jpg"), reason)) << reason.toStdString();
    ActionOf(*window_, "ActRestore")->trigger();
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();
    check(source);

    // Template export and import into another file.
    setAll(source, true);
    reread();
    window_->Chosen = Q(dir_ / "lines.info");
    ActionOf(*window_, "ActExport")->trigger();
    Select({"Pentax_K10D.jpg"});
    ActionOf(*window_, "ActImport")->trigger();
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();
    check(target);
}

namespace {

// The groups of tags that templates and backups carry whole, as exiftool names them.
struct TCarriedGroups
{
    std::vector<std::string> Position{"[GPS] GPSLatitudeRef", "[GPS] GPSLatitude", "[GPS] GPSLongitudeRef",
                                      "[GPS] GPSLongitude"};
    std::vector<std::string> Altitude{"[GPS] GPSAltitudeRef", "[GPS] GPSAltitude"};
    std::vector<std::string> Time{"[GPS] GPSTimeStamp", "[GPS] GPSDateStamp"};
    std::vector<std::string> Source{"[ExifIFD] FileSource", "[ExifIFD] SceneType"};
};

TCarriedGroups CarriedGroups()
{
    return {};
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> groups)
{
    std::vector<std::string> all;
    for (const auto& group : groups)
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

bool Listed(const std::vector<std::string>& tags, const std::string& tag)
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::string TagOrNone(const std::map<std::string, std::string>& tags, const std::string& tag)
{
    const auto found = tags.find(tag);
    return found == tags.end() ? std::string("(none)") : found->second;
}

} // namespace

// A template gives the GPS position, altitude and time stamp, FileSource and SceneType of its source
// only where the source has them, each value with its reference. Templates saved by earlier versions
// held zeros for what their source lacked: those leave the target's values alone too.
TEST_F(TemplatesTest, TemplateGivesOnlyTheGpsAndSourceFieldsItsSourceHas)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const auto [position, altitude, time, source] = CarriedGroups();
    const std::vector<std::string> checked = Joined({position, altitude, time, source});
    struct Row
    {
        const char* Name;
        const char* Source; // exported from
        bool OldForm;       // the template as earlier versions saved it
        const char* Target; // a copy of it gets the template
        // The target then has the source's; every other tag checked keeps its own.
        std::vector<std::string> Copied;
    };
    // DSCN0010: 43°28'N 11°53'E with time and date stamps and an altitude reference without altitude.
    // Kodak_CX7530: 0°22'S 36°3'E; a copy gets an altitude below sea level. Canon_40D: no GPS, no
    // FileSource or SceneType.
    const Row rows[] = {
        {"SourceWithoutGps", "Canon_40D.jpg", false, "DSCN0010.jpg", {}},
        {"OldTemplateWithZeros", "Canon_40D.jpg", true, "DSCN0010.jpg", {}},
        {"OldTemplateWithZerosIntoAFileBelowSeaLevel", "Canon_40D.jpg", true, "Kodak_altitude.jpg", {}},
        {"SourceWithPositionAndAltitude", "Kodak_altitude.jpg", false, "DSCN0010.jpg",
         Joined({position, altitude})},
        {"SourceWithPositionAndTimeIntoAFileWithout", "DSCN0010.jpg", false, "Canon_40D.jpg",
         Joined({position, time, source})},
        // The reference alone would turn the target's depth into a height.
        {"AltitudeReferenceWithoutAltitudeIntoAFileBelowSeaLevel", "DSCN0010.jpg", false,
         "Kodak_altitude.jpg", Joined({position, time})},
    };
    for (const char* name : {"DSCN0010.jpg", "Kodak_CX7530.jpg"})
        ASSERT_FALSE(testsupport::CopyCorpusFile(name, photos_).empty());
    fs::rename(photos_ / "Kodak_CX7530.jpg", photos_ / "Kodak_altitude.jpg");
    ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-GPSAltitude=120",
                                       "-GPSAltitudeRef#=1", (photos_ / "Kodak_altitude.jpg").string()}),
              0);
    ASSERT_EQ(testsupport::ExiftoolTags(photos_ / "Kodak_altitude.jpg")["[GPS] GPSAltitudeRef"], "1");
    const auto targetOf = [&](size_t row) { return "row" + std::to_string(row) + ".jpg"; };
    for (size_t i = 0; i < std::size(rows); ++i)
        fs::copy_file(photos_ / rows[i].Target, photos_ / targetOf(i));
    OpenWindow(5 + int(std::size(rows)));
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.Name);
        const fs::path target = photos_ / targetOf(i);
        const auto sourceTags = testsupport::ExiftoolTags(photos_ / row.Source);
        const auto before = testsupport::ExiftoolTags(target);
        ASSERT_TRUE(before.contains("[ExifIFD] ExposureTime"));

        Select({QString::fromLatin1(row.Source)});
        window_->Chosen = Q(dir_ / (std::string(row.Name) + ".info"));
        if (row.OldForm) {
            QStringList lines;
            ExifOf(*window_)->GetValues(lines, true);
            IptcOf(*window_)->GetValues(lines, true);
            ASSERT_TRUE(lines.contains(QStringLiteral("GPSLatitudeDegrees=0")));
            QString reason;
            ASSERT_TRUE(SaveWideLines(window_->Chosen, EscapeMetaLines(lines), reason));
        } else {
            ActionOf(*window_, "ActExport")->trigger();
            // What the source lacks is saved empty.
            QStringList lines;
            QString reason;
            ASSERT_TRUE(LoadWideLines(window_->Chosen, lines, reason));
            EXPECT_EQ(lines.contains(QStringLiteral("GPSLatitudeDegrees=")),
                      !sourceTags.contains("[GPS] GPSLatitude"));
            EXPECT_EQ(lines.contains(QStringLiteral("FileSource=")),
                      !sourceTags.contains("[ExifIFD] FileSource"));
        }

        Select({Q(target.filename())});
        ActionOf(*window_, "ActImport")->trigger();
        ASSERT_TRUE(ActionOf(*window_, "ActSave")->isEnabled());
        ActionOf(*window_, "ActSave")->trigger();
        EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();

        const auto after = testsupport::ExiftoolTags(target);
        for (const std::string& tag : checked) {
            EXPECT_EQ(TagOrNone(after, tag), TagOrNone(Listed(row.Copied, tag) ? sourceTags : before, tag))
                << tag;
        }
        // The template was applied: the source's exposure is the target's now.
        EXPECT_EQ(TagOrNone(after, "[ExifIFD] ExposureTime"),
                  TagOrNone(sourceTags, "[ExifIFD] ExposureTime"));
    }
}

// A backup holds only the GPS position, altitude and time stamp, FileSource and SceneType its photo
// has; restored and saved, it puts back those it has and removes those the photo gained since. Backups
// stored by earlier versions, which held zeros for what the photo lacked and cannot tell a zero from
// nothing, put back what they have and leave alone what the photo gained since.
TEST_F(TemplatesTest, RestoreWritesOnlyTheGpsAndSourceFieldsTheBackupHas)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const auto [position, altitude, time, source] = CarriedGroups();
    // A restore also puts back the texts, such as the Artist, which the test changes after the backup.
    const std::vector<std::string> artist{"[IFD0] Artist"};
    const std::vector<std::string> checked = Joined({artist, position, altitude, time, source});
    enum class Backup
    {
        Action,
        FirstSave,
        OldForm
    };
    const fs::path geotagged = photos_ / "DSCN0010.jpg";
    // Another program geotags the photo after its backup.
    const std::vector<std::string> geotag{"-tagsFromFile", geotagged.string(), "-GPS:all",
                                          "-ExifIFD:FileSource", "-ExifIFD:SceneType"};
    // Another program moves the photo and gives it an altitude below sea level, which it lacked.
    const std::vector<std::string> move{
        "-GPSLatitude=10.5",  "-GPSLatitudeRef=S",      "-GPSLongitude=20.25",
        "-GPSLongitudeRef=W", "-GPSTimeStamp=01:02:03", "-GPSDateStamp=2001:02:03",
        "-GPSAltitude=120",   "-GPSAltitudeRef#=1",     "-FileSource#=1"};
    struct Row
    {
        const char* Name;
        const char* Photo; // a copy of it is backed up, changed, restored and saved
        Backup How;
        const std::vector<std::string>& Change;
        // Tags back at their backed-up values; every other tag checked keeps the changed one.
        std::vector<std::string> Restored;
    };
    // Canon_40D: no GPS, no FileSource or SceneType. DSCN0010: a position with time and date stamps,
    // FileSource and SceneType, and an altitude reference without altitude.
    const Row rows[] = {
        {"BackedUpWithoutGpsThenGeotagged", "Canon_40D.jpg", Backup::Action, geotag, checked},
        {"FirstSaveWithoutGpsThenGeotagged", "Canon_40D.jpg", Backup::FirstSave, geotag, checked},
        {"OldBackupWithZerosThenGeotagged", "Canon_40D.jpg", Backup::OldForm, geotag, artist},
        {"BackedUpWithGpsThenMoved", "DSCN0010.jpg", Backup::Action, move, checked},
        {"OldBackupWithGpsThenMoved", "DSCN0010.jpg", Backup::OldForm, move,
         Joined({artist, position, time, source})},
    };
    ASSERT_FALSE(testsupport::CopyCorpusFile("DSCN0010.jpg", photos_).empty());
    const auto fileOf = [&](size_t row) { return photos_ / ("restore" + std::to_string(row) + ".jpg"); };
    const auto exiftool = [](const fs::path& file, std::vector<std::string> args) {
        args.insert(args.begin(), {"exiftool", "-q", "-overwrite_original"});
        args.push_back(file.string());
        ASSERT_EQ(testsupport::RunProgram(args), 0);
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        fs::copy_file(photos_ / rows[i].Photo, fileOf(i));
        exiftool(fileOf(i), {"-Artist=Backed Up"});
    }
    OpenWindow(4 + int(std::size(rows)));
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.Name);
        const fs::path file = fileOf(i);
        const QString path = Q(file);
        const auto backedUp = testsupport::ExiftoolTags(file);
        Select({Q(file.filename())});
        switch (row.How) {
        case Backup::Action:
            ActionOf(*window_, "ActBackUp")->trigger();
            break;
        case Backup::FirstSave: {
            TMetaGridModel* model = ExifOf(*window_)->StrGrid->Model();
            ASSERT_TRUE(model->setData(model->index(model->FindRow("Artist"), 1), "Edited", Qt::EditRole));
            ActionOf(*window_, "ActSave")->trigger();
            ASSERT_EQ(ExiftoolValue(file, "Artist"), "Edited");
            break;
        }
        case Backup::OldForm: {
            QStringList lines;
            ExifOf(*window_)->GetValues(lines, true);
            IptcOf(*window_)->GetValues(lines, true);
            QString reason;
            ASSERT_TRUE(TDataHelper().StoreBackup(path, lines, reason));
            break;
        }
        }
        QStringList stored;
        QString reason;
        ASSERT_TRUE(TDataHelper().LoadBackup(path, stored, reason));
        if (row.How != Backup::OldForm) {
            // What the photo lacks is stored empty.
            EXPECT_EQ(stored.contains(QStringLiteral("GPSLatitudeDegrees=")),
                      !backedUp.contains("[GPS] GPSLatitude"));
            EXPECT_EQ(stored.contains(QStringLiteral("GPSAltitude=")),
                      !backedUp.contains("[GPS] GPSAltitude"));
            EXPECT_EQ(stored.contains(QStringLiteral("FileSource=")),
                      !backedUp.contains("[ExifIFD] FileSource"));
        }

        exiftool(file, row.Change);
        exiftool(file, {"-Artist=Changed"});
        // exiftool wrote a new file: Restore would ask whether the backup goes into it (SaveTest
        // answers that question); here the backup is taken as this file's.
        ASSERT_TRUE(TDataHelper().KeepBackupOwner(path, reason)) << reason.toStdString();
        const auto changed = testsupport::ExiftoolTags(file);
        Select({QStringLiteral("Canon_40D.jpg")});
        Select({Q(file.filename())});
        ASSERT_TRUE(ActionOf(*window_, "ActRestore")->isEnabled());
        ActionOf(*window_, "ActRestore")->trigger();
        ASSERT_TRUE(ActionOf(*window_, "ActSave")->isEnabled());
        ActionOf(*window_, "ActSave")->trigger();
        EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();

        const auto after = testsupport::ExiftoolTags(file);
        for (const std::string& tag : checked) {
            EXPECT_EQ(TagOrNone(after, tag), TagOrNone(Listed(row.Restored, tag) ? backedUp : changed, tag))
                << tag;
        }
    }
}

// A restored backup, a template and typing live in the panels: the current record stays what loading
// the file made it until the save writes them and the file is read again.
TEST_F(TemplatesTest, EditsLeaveTheCurrentRecordAsLoadedUntilSaved)
{
    Open();
    Select({"Canon_40D.jpg"});
    const auto recordLines = [] {
        const LocaleFormats formats = LocaleFormats::Current();
        const TIOParamsVals& record = DM->ImageMain.Params;
        return FieldLines(ExifSectionsOf(&record, formats), true) +
               FieldLines({IptcSectionOf(ReadIptcValues(record.IPTC_INFO, 0, formats))}, true);
    };
    const QStringList loaded = recordLines();
    ActionOf(*window_, "ActBackUp")->trigger();
    Select({"Nikon_COOLPIX_P1.jpg"});
    Select({"Canon_40D.jpg"});
    ASSERT_TRUE(ActionOf(*window_, "ActRestore")->isEnabled());

    TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
    const struct
    {
        const char* What;
        std::function<void()> Step;
    } steps[] = {
        {"restore", [&] { ActionOf(*window_, "ActRestore")->trigger(); }},
        {"template",
         [&] {
             WriteBytes(dir_ / "t.info", "Artist=Template Artist\r\nObjectName=Harbour\r\n");
             window_->Chosen = Q(dir_ / "t.info");
             ActionOf(*window_, "ActImport")->trigger();
         }},
        {"typing", [&] { exif->setData(exif->index(exif->FindRow("Copyright"), 1), "Typed Copyright"); }},
    };
    for (const auto& step : steps) {
        step.Step();
        EXPECT_EQ(recordLines(), loaded) << step.What;
        EXPECT_TRUE(ActionOf(*window_, "ActSave")->isEnabled()) << step.What;
    }
    EXPECT_EQ(ExifValue("Artist"), "Template Artist");
    EXPECT_EQ(ExifValue("Copyright"), "Typed Copyright");

    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(DM->ImageMain.Params.EXIF_ARTIST, "Template Artist");
    EXPECT_EQ(DM->ImageMain.Params.EXIF_COPYRIGHT, "Typed Copyright");
    EXPECT_EQ(IptcOf(*window_)->Value("ObjectName"), "Harbour");
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
}

namespace {

// What exiftool lists of a photo, without the tags of the file system and of exiftool itself.
std::map<std::string, std::string> MetadataTags(const fs::path& file)
{
    std::map<std::string, std::string> tags = testsupport::ExiftoolTags(file);
    std::erase_if(tags, [](const auto& tag) {
        return tag.first.starts_with("[System]") || tag.first.starts_with("[ExifTool]");
    });
    return tags;
}

std::string DecodedPixels(const fs::path& file)
{
    std::string out;
    testsupport::RunProgram({"djpeg", "-ppm", file.string()}, &out);
    return out;
}

} // namespace

// A backup, a template of another camera saved over it, then Restore and Save: the photo is what it
// was, every tag with its value (a 0 EV bias too, a GPS position with its version) and nothing the
// template added left behind.
TEST_F(TemplatesTest, RestoreAndSaveUndoAnAppliedTemplate)
{
    if (!testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("djpeg"))
        GTEST_SKIP() << "exiftool or djpeg missing";
    struct Row
    {
        const char* Photo;
        bool Geotag; // a GPS position typed into the panel and saved before the backup
    };
    const Row rows[] = {{"Olympus_C8080WZ.jpg", false}, {"Fujifilm_FinePix_E500.jpg", false},
                        {"Sony_HDR-HC3.jpg", true}};
    for (const Row& row : rows)
        ASSERT_FALSE(testsupport::CopyCorpusFile(row.Photo, photos_).empty());
    ASSERT_EQ(MetadataTags(photos_ / "Olympus_C8080WZ.jpg")["[ExifIFD] ExposureCompensation"], "0");
    OpenWindow(3 + int(std::size(rows)));
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);
    Select({"Nikon_COOLPIX_P1.jpg"});
    window_->Chosen = Q(dir_ / "nikon.info");
    ActionOf(*window_, "ActExport")->trigger();

    TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Photo);
        const fs::path file = photos_ / row.Photo;
        Select({QString::fromLatin1(row.Photo)});
        if (row.Geotag) {
            for (const auto& [name, value] : {std::pair{"GPSLatitudeRef", "N"}, {"GPSLatitudeDegrees", "59"},
                                              {"GPSLatitudeMinutes", "54.5"}, {"GPSLongitudeRef", "E"},
                                              {"GPSLongitudeDegrees", "10"}, {"GPSLongitudeMinutes", "45"}})
                ASSERT_TRUE(exif->setData(exif->index(exif->FindRow(name), 1), value, Qt::EditRole));
            ActionOf(*window_, "ActSave")->trigger();
            ASSERT_EQ(MetadataTags(file)["[GPS] GPSVersionID"], "2 2 0 0");
        }
        const auto before = MetadataTags(file);
        const std::string pixels = DecodedPixels(file);
        ASSERT_FALSE(pixels.empty());
        ActionOf(*window_, "ActBackUp")->trigger();

        window_->Chosen = Q(dir_ / "nikon.info");
        ActionOf(*window_, "ActImport")->trigger();
        ActionOf(*window_, "ActSave")->trigger();
        ASSERT_NE(MetadataTags(file), before);

        ASSERT_TRUE(ActionOf(*window_, "ActRestore")->isEnabled());
        ActionOf(*window_, "ActRestore")->trigger();
        ActionOf(*window_, "ActSave")->trigger();
        EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();
        const auto after = MetadataTags(file);
        for (const auto& [tag, value] : before)
            EXPECT_EQ(TagOrNone(after, tag), value) << tag;
        for (const auto& [tag, value] : after)
            EXPECT_TRUE(before.contains(tag)) << tag << " = " << value;
        EXPECT_EQ(DecodedPixels(file), pixels);
    }
}

// A template never sets what describes the target's own pixels: an Adobe RGB photo (the colour space
// uncalibrated, the interoperability index R03) keeps both under a template of an sRGB photo, and its
// chroma positioning and compression ratio too.
TEST_F(TemplatesTest, TemplateKeepsTheTargetsColourSpaceAndPixelStorage)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    ASSERT_FALSE(testsupport::CopyCorpusFile("Olympus_C8080WZ.jpg", photos_).empty());
    const fs::path target = photos_ / "Olympus_C8080WZ.jpg";
    ASSERT_EQ(testsupport::RunProgram(
                  {"exiftool", "-q", "-overwrite_original", "-InteropIndex=R03", target.string()}),
              0);
    const char* const kept[] = {"[ExifIFD] ColorSpace", "[InteropIFD] InteropIndex", "[IFD0] YCbCrPositioning",
                                "[ExifIFD] CompressedBitsPerPixel", "[IFD0] Orientation",
                                "[ExifIFD] ExifImageWidth", "[ExifIFD] ExifImageHeight"};
    const auto before = MetadataTags(target);
    const auto source = MetadataTags(photos_ / "Nikon_COOLPIX_P1.jpg");
    ASSERT_EQ(before.at("[InteropIFD] InteropIndex"), "R03");
    ASSERT_EQ(source.at("[ExifIFD] ColorSpace"), "1");
    for (const char* tag : {"[ExifIFD] ColorSpace", "[IFD0] YCbCrPositioning", "[ExifIFD] CompressedBitsPerPixel"})
        ASSERT_NE(before.at(tag), source.at(tag)) << tag;

    OpenWindow(4);
    Select({"Nikon_COOLPIX_P1.jpg"});
    window_->Chosen = Q(dir_ / "nikon.info");
    ActionOf(*window_, "ActExport")->trigger();
    Select({"Olympus_C8080WZ.jpg"});
    ActionOf(*window_, "ActImport")->trigger();
    for (const char* name : {"ColorSpace", "YCbCrpositioning", "CompressedBitsPerPixel", "Orientation"})
        EXPECT_FALSE(Marked(ExifModel()).contains(QString::fromLatin1(name))) << name;
    TSeenBox errors;
    AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), errors);
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(errors.Count, 0) << errors.Text.toStdString();

    const auto after = MetadataTags(target);
    for (const char* tag : kept)
        EXPECT_EQ(TagOrNone(after, tag), TagOrNone(before, tag)) << tag;
    // The template was applied.
    EXPECT_EQ(after.at("[ExifIFD] FNumber"), source.at("[ExifIFD] FNumber"));
}
