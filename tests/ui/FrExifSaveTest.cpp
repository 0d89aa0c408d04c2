// The Exif panel saving into files, judged by exiftool: an edited row changes exactly its tag, a save
// without edits changes nothing, each field group reads back from a JPEG and a TIFF, and files the
// panel cannot write stay byte for byte as they were.
#include "TestSupport.h"
#include "core/ParentFrame.h"
#include "core/SaveService.h"
#include "core/SheetLines.h"
#include "core/qmIptcText.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"

#include <QDate>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using Tags = std::map<std::string, std::string>;

namespace {

bool HaveCorpusAndExiftool()
{
    return fs::exists(testsupport::CorpusDir()) && testsupport::HaveProgram("exiftool");
}

std::vector<std::string> CorpusImages()
{
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(testsupport::CorpusDir()))
        if (e.path().extension() == ".jpg" || e.path().extension() == ".tiff")
            files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Tags whose value follows from where the writer put things, not from what they hold.
bool Movable(const std::string& key)
{
    for (const char* group : {"[ExifTool]", "[File]", "[System]", "[Composite]"})
        if (key.starts_with(group))
            return true;
    for (const char* end : {"Offset", "Offsets", "Start", "Pointer", "Length", "ByteCount", "ByteCounts"})
        if (key.ends_with(end))
            return true;
    return false;
}

// The tags that differ between two readings, moved ones left out.
std::set<std::string> ChangedTags(const Tags& before, const Tags& after)
{
    std::set<std::string> changed;
    for (const auto& [key, value] : before)
        if (!Movable(key) && (!after.contains(key) || after.at(key) != value))
            changed.insert(key);
    for (const auto& [key, value] : after)
        if (!Movable(key) && !before.contains(key))
            changed.insert(key);
    return changed;
}

class FrExifSaveTest : public ::testing::Test
{
protected:
    void TearDown() override { panel_.reset(); }

    // Copies a sample into the temporary folder and shows it in a new panel.
    fs::path Open(const std::string& name)
    {
        const fs::path copy = testsupport::CopyCorpusFile(name, dir_.path());
        OpenPath(copy);
        return copy;
    }

    void OpenPath(const fs::path& path)
    {
        panel_.reset();
        image_ = std::make_unique<TImageIO>();
        image_->ReadParamsFromFile(QString::fromStdString(path.string()));
        panel_.reset(TFrParent::Create<TfrExif>(nullptr, image_.get()));
        panel_->SetFormats(formats_);
        panel_->ShowCurrent();
    }

    // What the user does: types a text into a value cell.
    void Edit(const char* name, const QString& text)
    {
        TMetaGridModel& model = *panel_->StrGrid->Model();
        const int row = model.FindRow(name);
        ASSERT_GE(row, 0) << name;
        model.setData(model.index(row, 1), text);
    }

    // What the window does on Save: the panel's marked rows as an edit, saved into the file shown.
    bool Save()
    {
        TMetaEdit edit;
        edit.Formats = formats_;
        panel_->AddEdits(edit);
        return SaveEdit(QString::fromStdU16String(image_->Params.FILENAME), edit, why_);
    }

    testsupport::TempDir dir_;
    QString why_;
    LocaleFormats formats_ = LocaleFormats::Of(QLocale(QLocale::German, QLocale::Germany));
    std::unique_ptr<TImageIO> image_;
    std::unique_ptr<TfrExif> panel_;
};

} // namespace

TEST_F(FrExifSaveTest, EditedRowChangesExactlyItsTag)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    struct Case
    {
        const char* Row;
        const char* Text;
        std::set<std::string> Changed; // the tags it may change; the first must change
    };
    const std::vector<Case> cases{
        {"Artist", "Panel Check", {"[IFD0] Artist"}},
        {"ExposureBiasValue", "-2/3", {"[ExifIFD] ExposureCompensation"}},
        // A GPS value brings the version its directory is written with.
        {"GPSAltitude", "123", {"[GPS] GPSAltitude", "[GPS] GPSVersionID", "[GPS] GPSAltitudeRef"}},
    };
    for (const std::string& name : CorpusImages()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name + " " + c.Row);
            const fs::path file = Open(name);
            if (image_->Params.FILETYPE == 0)
                break; // a file that does not read is not edited
            const Tags before = testsupport::ExiftoolTags(file);
            // A file without Exif block gets one, with the resolution it already declares.
            std::set<std::string> allowed = c.Changed;
            if (!image_->Params.EXIF_HASEXIF)
                allowed.insert({"[IFD0] XResolution", "[IFD0] YResolution", "[IFD0] ResolutionUnit",
                                "[IFD0] YCbCrPositioning"});
            Edit(c.Row, QString::fromLatin1(c.Text));
            ASSERT_TRUE(Save()) << why_.toStdString();
            const std::set<std::string> changed = ChangedTags(before, testsupport::ExiftoolTags(file));
            EXPECT_TRUE(changed.contains(*c.Changed.begin()));
            for (const std::string& tag : changed)
                EXPECT_TRUE(allowed.contains(tag)) << tag;
        }
    }
}

TEST_F(FrExifSaveTest, SaveWithoutEditChangesNothing)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    for (const std::string& name : CorpusImages()) {
        SCOPED_TRACE(name);
        const fs::path file = Open(name);
        if (image_->Params.FILETYPE == 0)
            continue;
        const auto bytes = testsupport::ReadFileBytes(file);
        const Tags before = testsupport::ExiftoolTags(file);
        // Rows marked by a click on their names, values as shown.
        TMetaGridModel& model = *panel_->StrGrid->Model();
        for (int row = 0; row < model.Count(); ++row)
            model.SetModified(row, true);
        ASSERT_TRUE(Save()) << why_.toStdString();
        EXPECT_EQ(ChangedTags(before, testsupport::ExiftoolTags(file)), std::set<std::string>{});
        EXPECT_TRUE(testsupport::ReadFileBytes(file) == bytes);
    }
}

TEST_F(FrExifSaveTest, FieldGroupsReadBackFromJpegAndTiff)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    struct RowEdit
    {
        const char* Row;
        QString Text;
    };
    struct Expect
    {
        const char* Tag;
        const char* Value; // a number is compared as a number
    };
    struct Group
    {
        const char* Name;
        std::vector<RowEdit> Edits;
        std::vector<Expect> Expected;
    };
    const std::vector<Group> groups{
        {"dates",
         {{"Date", formats_.DateText(QDate(2010, 1, 2))},
          {"TimeOriginal", formats_.TimeText(QTime(3, 4, 5))},
          {"DateDigitized", formats_.DateText(QDate(2011, 12, 31))},
          {"TimeDigitized", formats_.TimeText(QTime(23, 59, 58))},
          {"GPSDateStamp", formats_.DateText(QDate(2009, 7, 1))}},
         {{"[ExifIFD] CreateDate", "2011:12:31 23:59:58"}, {"[GPS] GPSDateStamp", "2009:07:01"}}},
        {"exposure",
         {{"ExposureTime", "1/125"},
          {"FNumber", "2,8"},
          {"ExposureBiasValue", "-2/3"},
          {"ISOSpeedRatings", "400"},
          {"MaxApertureValue", "4"},
          {"Flash", "9"}},
         {{"[ExifIFD] ExposureTime", "0.008"},
          {"[ExifIFD] FNumber", "2.8"},
          {"[ExifIFD] ExposureCompensation", "-0.666667"},
          {"[ExifIFD] ISO", "400"},
          {"[ExifIFD] MaxApertureValue", "4"},
          {"[ExifIFD] Flash", "9"}}},
        // 0 is also the record's empty value of these; typed, it is a value ("did not fire").
        {"zeros",
         {{"Flash", "0"}, {"ExposureBiasValue", "0"}, {"BrightnessValue", "0"}, {"LightSource", "0"}},
         {{"[ExifIFD] Flash", "0"},
          {"[ExifIFD] ExposureCompensation", "0"},
          {"[ExifIFD] BrightnessValue", "0"},
          {"[ExifIFD] LightSource", "0"}}},
        {"gps",
         {{"GPSLatitudeRef", "N"},
          {"GPSLatitudeDegrees", "-33"},
          {"GPSLatitudeMinutes", "30"},
          {"GPSLatitudeSeconds", "0"},
          {"GPSLongitudeRef", "E"},
          {"GPSLongitudeDegrees", "151"},
          {"GPSLongitudeMinutes", "12"},
          {"GPSLongitudeSeconds", "36"},
          {"GPSAltitudeRef", "0"},
          {"GPSAltitude", "58,5"}},
         {{"[GPS] GPSLatitudeRef", "S"},
          {"[GPS] GPSLatitude", "33.5"},
          {"[GPS] GPSLongitude", "151.21"},
          {"[GPS] GPSAltitude", "58.5"},
          {"[GPS] GPSVersionID", "2 2 0 0"}}},
        {"texts",
         {{"XPTitle", QStringLiteral("Hafen im Nebel")},
          {"XPComment", QStringLiteral("Grüße aus Köln")},
          {"UserComment", QStringLiteral("Überfahrt")},
          {"Artist", "J. Doe"}},
         {{"[IFD0] XPTitle", "Hafen im Nebel"},
          {"[IFD0] XPComment", "Grüße aus Köln"},
          {"[ExifIFD] UserComment", "Überfahrt"},
          {"[IFD0] Artist", "J. Doe"}}},
        {"arrays",
         {{"Whitepoint", "3127,3290"},
          {"Primarychromaticities", "640,330,300,600,150,60"},
          {"YCbCrcoefficients", "0.299,0.587,0.114"}},
         {{"[IFD0] WhitePoint", "0.3127 0.329"},
          {"[IFD0] PrimaryChromaticities", "0.64 0.33 0.3 0.6 0.15 0.06"},
          {"[IFD0] YCbCrCoefficients", "0.299 0.587 0.114"}}},
    };
    for (const char* sample : {"Canon_40D.jpg", "Arbitro.tiff"}) {
        for (const Group& group : groups) {
            SCOPED_TRACE(std::string(sample) + " " + group.Name);
            const fs::path file = Open(sample);
            for (const RowEdit& edit : group.Edits)
                Edit(edit.Row, edit.Text);
            ASSERT_TRUE(Save()) << why_.toStdString();
            const Tags tags = testsupport::ExiftoolTags(file);
            for (const Expect& e : group.Expected) {
                ASSERT_TRUE(tags.contains(e.Tag)) << e.Tag;
                const std::string& got = tags.at(e.Tag);
                char* end = nullptr;
                const double number = std::strtod(e.Value, &end);
                if (*end == '\0' && end != e.Value)
                    EXPECT_NEAR(std::strtod(got.c_str(), nullptr), number, 1e-5) << e.Tag;
                else
                    EXPECT_EQ(got, e.Value) << e.Tag;
            }
        }
    }
}

TEST_F(FrExifSaveTest, FilesThePanelCannotWriteStayAsTheyWere)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    // A JPEG 2000 file: no Exif writer for it.
    const fs::path jp2 = dir_ / "picture.jp2";
    const std::vector<uint8_t> jp2Bytes{0,    0,    0,    0x0C, 'j', 'P', ' ', ' ',
                                        0x0D, 0x0A, 0x87, 0x0A, 0,   0,   0,   0};
    testsupport::WriteFileBytes(jp2, jp2Bytes);
    OpenPath(jp2);
    image_->Params.FILETYPE = FormatJp2;
    Edit("Artist", "Someone");
    EXPECT_FALSE(Save());
    EXPECT_FALSE(why_.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(jp2), jp2Bytes);

    // A JPEG that changed on disk since it was read so that its rewrite fails.
    const fs::path jpeg = Open("Canon_40D.jpg");
    const std::vector<uint8_t> garbage(4096, 0x5A);
    testsupport::WriteFileBytes(jpeg, garbage);
    Edit("Artist", "Someone");
    EXPECT_FALSE(Save());
    EXPECT_FALSE(why_.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(jpeg), garbage);

    // Text beyond Latin-1 takes up to three bytes a character in UTF-8: a description that fits one
    // JPEG segment in characters but not in bytes is refused, never cut.
    const fs::path large = Open("Canon_40D.jpg");
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(large);
    Edit("Imagedescription", QString(22000, QChar(0x6771)));
    EXPECT_FALSE(Save());
    EXPECT_FALSE(why_.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(large), before);
}

TEST_F(FrExifSaveTest, TemplateLinesMarkOnlyWhatChanges)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    const fs::path file = Open("Canon_40D.jpg");
    QStringList lines;
    panel_->GetValues(lines, true);
    lines.append("Keywords=not an Exif field");
    QString reason;
    ASSERT_TRUE(panel_->SetValuesAndMark(lines, reason));
    EXPECT_FALSE(panel_->HasModifiedRows());

    TMetaGridModel& model = *panel_->StrGrid->Model();
    const QString date = formats_.DateText(QDate(2001, 2, 3));
    const std::string time = image_->Params.EXIF_DATETIMEORIGINAL.substr(11);
    ASSERT_TRUE(panel_->SetValuesAndMark({"Artist=Template Author", "DateOriginal=" + date}, reason));
    for (int row = 0; row < model.Count(); ++row) {
        const bool expected = model.Row(row).Name == "Artist" || model.Row(row).Name == "DateOriginal";
        EXPECT_EQ(model.Row(row).Modified, expected) << model.Row(row).Name.toStdString();
    }
    EXPECT_EQ(panel_->RawValue("DateOriginal"), date);
    EXPECT_EQ(panel_->RawValue("TimeOriginal"), QString::fromStdString(time));
    EXPECT_EQ(panel_->RawValue("Artist"), "Template Author");

    // A fraction without value refuses the whole list, the lines before it too; the file is not touched.
    const auto bytes = testsupport::ReadFileBytes(file);
    model.SetModified(model.FindRow("Artist"), false);
    model.SetModified(model.FindRow("DateOriginal"), false);
    EXPECT_FALSE(panel_->SetValuesAndMark(
        {"Artist=Before The Error", "ExposureTime=1/0", "Make=After The Error"}, reason));
    EXPECT_TRUE(reason.contains("ExposureTime"));
    EXPECT_EQ(panel_->RawValue("Artist"), "Template Author");
    EXPECT_NE(panel_->RawValue("Make"), "After The Error");
    EXPECT_FALSE(panel_->HasModifiedRows());
    EXPECT_EQ(testsupport::ReadFileBytes(file), bytes);
}

// A template or a restore applied after typing changes only its own fields: what was typed before
// stays shown, marked and saved, instead of the file's value coming back under the mark.
TEST_F(FrExifSaveTest, TypedValuesOutliveALaterTemplate)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    const fs::path file = Open("Canon_40D.jpg");
    Edit("Copyright", "Typed Copyright");
    Edit("Artist", "Typed Artist");
    ASSERT_TRUE(panel_->SetValuesAndMark({"Artist=Template Artist", "Software=Template Software"}, why_))
        << why_.toStdString();
    EXPECT_EQ(panel_->RawValue("Copyright"), "Typed Copyright");
    EXPECT_EQ(panel_->RawValue("Artist"), "Template Artist");
    ASSERT_TRUE(Save()) << why_.toStdString();
    const Tags tags = testsupport::ExiftoolTags(file);
    EXPECT_EQ(tags.at("[IFD0] Copyright"), "Typed Copyright");
    EXPECT_EQ(tags.at("[IFD0] Artist"), "Template Artist");
    EXPECT_EQ(tags.at("[IFD0] Software"), "Template Software");
}

// Text Latin-1 cannot hold, typed into the panel and saved, reads back the same in exiftool, in exiv2
// and in the panel after a reload: in a JPEG's Exif block, in one made anew (the metadata deleted
// first) and in a TIFF.
TEST_F(FrExifSaveTest, TextBeyondLatin1ReadsBackEverywhere)
{
    if (!HaveCorpusAndExiftool() || !testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "no corpus, exiftool or exiv2";
    const struct
    {
        const char* Row;
        const char* Text;
        const char* Exiftool;
        const char* Exiv2;
    } rows[] = {
        {"Artist", "Ewa Zielińska", "[IFD0] Artist", "Exif.Image.Artist"},
        {"Copyright", "Łódź", "[IFD0] Copyright", "Exif.Image.Copyright"},
        {"Imagedescription", "東京", "[IFD0] ImageDescription", "Exif.Image.ImageDescription"},
    };
    for (const char* sample : {"Canon_40D.jpg", "DSCN0010.jpg", "Arbitro.tiff"}) {
        SCOPED_TRACE(sample);
        const fs::path file = Open(sample);
        if (std::string_view(sample) == "DSCN0010.jpg") {
            TMetaEdit strip;
            strip.Strip = true;
            ASSERT_TRUE(SaveEdit(QString::fromStdString(file.string()), strip, why_)) << why_.toStdString();
            OpenPath(file);
            ASSERT_FALSE(image_->Params.EXIF_HASEXIF);
        }
        for (const auto& row : rows)
            Edit(row.Row, QString::fromUtf8(row.Text));
        ASSERT_TRUE(Save()) << why_.toStdString();
        const Tags tags = testsupport::ExiftoolTags(file);
        OpenPath(file);
        const TMetaGridModel& model = *panel_->StrGrid->Model();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.Row);
            EXPECT_EQ(tags.contains(row.Exiftool) ? tags.at(row.Exiftool) : "", row.Text);
            std::string exiv2;
            testsupport::RunProgram({"exiv2", "-q", "-K", row.Exiv2, "-Pv", "pr", file.string()}, &exiv2);
            EXPECT_EQ(exiv2, std::string(row.Text) + "\n");
            EXPECT_EQ(model.data(model.index(model.FindRow(row.Row), 1)).toString(),
                      QString::fromUtf8(row.Text));
        }
    }
}

// A new Exif block states the image's resolution: the JFIF density, else 72 dots per inch, never 1
// pixel without unit (what a JPEG without JFIF segment reports). The metadata is deleted first, then
// an Artist written, as the user does it.
TEST_F(FrExifSaveTest, NewExifBlockStatesTheJfifDensityElse72Dpi)
{
    if (!HaveCorpusAndExiftool())
        GTEST_SKIP() << "no corpus or exiftool";
    const struct
    {
        const char* Name;
        const char* Sample;
        std::vector<std::string> Jfif; // exiftool arguments that set the JFIF segment first
        const char* Resolution;
    } cases[] = {
        {"no JFIF segment", "DSCN0010.jpg", {}, "72"},
        {"JFIF per inch",
         "BlueSquare.jpg",
         {"-JFIF:ResolutionUnit=inches", "-JFIF:XResolution=300", "-JFIF:YResolution=300"},
         "300"},
        {"JFIF per centimetre",
         "BlueSquare.jpg",
         {"-JFIF:ResolutionUnit=cm", "-JFIF:XResolution=118", "-JFIF:YResolution=118"},
         "300"},
        {"JFIF aspect ratio only",
         "BlueSquare.jpg",
         {"-JFIF:ResolutionUnit=None", "-JFIF:XResolution=1", "-JFIF:YResolution=1"},
         "72"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = testsupport::CopyCorpusFile(c.Sample, dir_.path());
        if (!c.Jfif.empty()) {
            std::vector<std::string> args{"exiftool", "-q", "-overwrite_original"};
            args.insert(args.end(), c.Jfif.begin(), c.Jfif.end());
            args.push_back(file.string());
            ASSERT_EQ(testsupport::RunProgram(args), 0);
        }
        TMetaEdit strip;
        strip.Strip = true;
        ASSERT_TRUE(SaveEdit(QString::fromStdString(file.string()), strip, why_)) << why_.toStdString();
        ASSERT_FALSE(testsupport::ExiftoolTags(file).contains("[IFD0] XResolution"));
        OpenPath(file);
        Edit("Artist", "Anna");
        ASSERT_TRUE(Save()) << why_.toStdString();
        const Tags tags = testsupport::ExiftoolTags(file);
        EXPECT_EQ(tags.at("[IFD0] Artist"), "Anna");
        EXPECT_EQ(tags.at("[IFD0] XResolution"), c.Resolution);
        EXPECT_EQ(tags.at("[IFD0] YResolution"), c.Resolution);
        EXPECT_EQ(tags.at("[IFD0] ResolutionUnit"), "2");
    }
}

// Typing, a template and a restored backup change what the panels show and save, never the record they
// were given: it stays what loading the file made it.
TEST_F(FrExifSaveTest, EditsLiveInThePanelsAndLeaveTheRecordAsLoaded)
{
    if (!fs::exists(testsupport::CorpusDir()))
        GTEST_SKIP() << "no corpus";
    const fs::path file = Open("Canon_40D.jpg");
    std::unique_ptr<TfrIPTC> iptc(TFrParent::Create<TfrIPTC>(nullptr, image_.get()));
    iptc->ShowCurrent();
    const auto recordLines = [this] {
        return FieldLines(ExifSectionsOf(&image_->Params, formats_), true) +
               FieldLines({IptcSectionOf(ReadIptcValues(image_->Params.IPTC_INFO, 0, formats_))}, true);
    };
    const QStringList loaded = recordLines();

    QString reason;
    const struct
    {
        const char* What;
        std::function<void()> Step;
    } steps[] = {
        {"template",
         [&] {
             ASSERT_TRUE(
                 panel_->SetValuesAndMark({"Copyright=Template Copyright", "City=Template City"}, reason));
             iptc->SetValuesAndMark({"Copyright=Template Copyright", "City=Template City"});
         }},
        {"restore",
         [&] {
             const QStringList backup{"Software=Restored Software", "Headline=Restored Headline"};
             ASSERT_TRUE(panel_->SetValuesAndMark(backup, reason));
             iptc->SetValuesAndMark(backup);
         }},
        {"typing", [&] { Edit("Artist", "Typed Artist"); }},
    };
    for (const auto& step : steps) {
        step.Step();
        EXPECT_EQ(recordLines(), loaded) << step.What;
    }
    EXPECT_EQ(panel_->RowValue("Copyright"), "Template Copyright");
    EXPECT_EQ(panel_->RowValue("Software"), "Restored Software");
    EXPECT_EQ(panel_->RowValue("Artist"), "Typed Artist");
    EXPECT_EQ(iptc->Value("City"), "Template City");
    EXPECT_EQ(iptc->Value("Headline"), "Restored Headline");

    TMetaEdit edit;
    edit.Formats = formats_;
    panel_->AddEdits(edit);
    iptc->AddEdits(edit);
    ASSERT_TRUE(SaveEdit(QString::fromStdString(file.string()), edit, why_)) << why_.toStdString();
    EXPECT_EQ(recordLines(), loaded);
    TImageIO saved;
    ASSERT_TRUE(saved.ReadParamsFromFile(QString::fromStdString(file.string())));
    EXPECT_EQ(saved.Params.EXIF_COPYRIGHT, "Template Copyright");
    EXPECT_EQ(saved.Params.EXIF_SOFTWARE, "Restored Software");
    EXPECT_EQ(saved.Params.EXIF_ARTIST, "Typed Artist");
    const TIptcValues savedIptc = ReadIptcValues(saved.Params.IPTC_INFO, 0, formats_);
    EXPECT_EQ(savedIptc[size_t(IptcFieldIndex("City"))], "Template City");
    EXPECT_EQ(savedIptc[size_t(IptcFieldIndex("Headline"))], "Restored Headline");

    // Showing the file again drops the pending values: the panels show the record once more.
    panel_->ShowCurrent();
    EXPECT_EQ(panel_->RowValue("Software"), QString::fromStdString(image_->Params.EXIF_SOFTWARE));
}
