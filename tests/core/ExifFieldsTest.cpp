/*
 * Checks the tables that drive the Exif panel, the value lists behind its drop-downs, and the
 * number helpers that read and write fraction texts. The three row tables are tested together for
 * row and kind counts, unique names, tag spelling, split tags, and agreement with both the field
 * table and the reader library's tag tables. A parameterized fixture runs the number tests under
 * the C locale, a German Qt locale, and a German Qt locale whose C runtime also uses the decimal
 * comma. The last test reads sample photos copied into a temporary folder and is skipped when no
 * copy can be made.
 */
#include "metadata/ExifFields.h"

#include "LocaleScope.h"
#include "TestSupport.h"
#include "core/qmExifFields.h"
#include "core/qmExifText.h"
#include "core/qmExifValueLists.h"
#include "imaging/ImageIO.h"
#include "metadata/IOParams.h"
#include "metadata/TagTable.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Image, camera and GPS rows side by side, so the table-wide tests below walk every row; each span
// is a view over its table.
const std::span<const TTagStructG> AllTables[] = {ExifImageFields, ExifCameraFields, ExifGpsFields};

// ---- table invariants ----

TEST(ExifFieldTables, NamesAreUniqueAcrossAllTables)
{
    // The names key language texts, hidden fields, backups and templates: a repeated one would
    // make two rows share a value.
    QSet<QString> names;
    // Counts every row, duplicates included, so that comparing it with the size of the name set
    // separates a repeated name from a lost row.
    int rows = 0;
    for (auto table : AllTables)
        for (const TTagStructG& row : table) {
            const QString name = QString::fromLatin1(row.Name);
            EXPECT_FALSE(name.isEmpty());
            EXPECT_FALSE(names.contains(name)) << row.Name;
            names.insert(name);
            ++rows;
        }
    // Both totals are pinned: adding or removing a row means updating these two numbers and the
    // kind counts below.
    EXPECT_EQ(rows, 108);
    EXPECT_EQ(names.size(), 108);
}

TEST(ExifFieldTables, EditorKindCounts)
{
    // Keyed by the raw integer of the kind, so a kind with no named expectation still shows up as
    // an extra map entry.
    std::map<int, int> counts;
    for (auto table : AllTables)
        for (const TTagStructG& row : table)
            ++counts[int(row.Kind)];
    // The counts add up to 21+3+2+2+4+3+5+33+35 = 108, the row total above; the 35 rows of kind 25
    // are the custom-editor rows matched against the value lists further down.
    const std::map<int, int> expected{{0, 21}, {1, 3},  {2, 2},   {3, 2},  {6, 4},
                                      {8, 3},  {11, 5}, {13, 33}, {25, 35}};
    EXPECT_EQ(counts, expected);
}

TEST(ExifFieldTables, TagHexIsFourDigitsUpperCaseExceptGps)
{
    // Image and camera tags are upper-case hex and GPS tags lower-case; the lookup test expects
    // these spellings back exactly, e.g. "001d".
    const QRegularExpression upper("^[0-9A-F]{4}$");
    const QRegularExpression lower("^[0-9a-f]{4}$");
    for (auto table :
         {std::span<const TTagStructG>(ExifImageFields), std::span<const TTagStructG>(ExifCameraFields)})
        for (const TTagStructG& row : table)
            EXPECT_TRUE(upper.match(QString::fromLatin1(row.TagHex)).hasMatch()) << row.Name;
    for (const TTagStructG& row : ExifGpsFields)
        EXPECT_TRUE(lower.match(QString::fromLatin1(row.TagHex)).hasMatch()) << row.Name;
}

TEST(ExifFieldTables, SplitTagsShareTheirTag)
{
    // Rows of one tag are written back together; a stray TagHex shows the wrong tag in the hint.
    const struct
    {
        const char* tag;
        std::vector<const char*> names;
    } cases[] = {
        {"0132", {"Date", "Time"}},
        {"9003", {"DateOriginal", "TimeOriginal"}},
        {"9004", {"DateDigitized", "TimeDigitized"}},
        {"9286", {"UserComment", "UserCommentCode"}},
        {"0002", {"GPSLatitudeDegrees", "GPSLatitudeMinutes", "GPSLatitudeSeconds"}},
        {"0004", {"GPSLongitudeDegrees", "GPSLongitudeMinutes", "GPSLongitudeSeconds"}},
        {"0007", {"GPSTimeStampHour", "GPSTimeStampMinute", "GPSTimeStampSecond"}},
        {"0014", {"GPSDestLatitudeDegrees", "GPSDestLatitudeMinutes", "GPSDestLatitudeSeconds"}},
        {"0016", {"GPSDestLongitudeDegrees", "GPSDestLongitudeMinutes", "GPSDestLongitudeSeconds"}},
    };
    // Counts rows per TagHex string across all three tables, so a tag spread over several rows
    // shows a count above one.
    std::map<std::string, int> rowsPerTag;
    for (auto table : AllTables)
        for (const TTagStructG& row : table)
            ++rowsPerTag[row.TagHex];
    for (const auto& c : cases) {
        for (const char* name : c.names)
            EXPECT_EQ(FieldTagHex(name), QString::fromLatin1(c.tag)) << name;
        // A split tag must have exactly as many rows as listed names: "0002" has three, the
        // degrees, minutes and seconds of the latitude.
        EXPECT_EQ(rowsPerTag[c.tag], int(c.names.size())) << c.tag;
    }
    // No other tag is split.
    int split = 0;
    // Any tag with more than one row counts as split; the total must equal the nine listed cases,
    // so a newly split tag needs its own case.
    for (const auto& [tag, n] : rowsPerTag)
        split += n > 1;
    EXPECT_EQ(split, int(std::size(cases)));
}

// The record field a panel rule shows, by the record's field lists; null for the array fields, which
// the rules read through the record's accessors.
const char* RuleFieldName(const TExifMember& member)
{
    // Stays null when the member pointer is of a type none of the four branches handles, or when
    // the matching list does not contain it.
    const char* name = nullptr;
    // Generic over the pointer type and list, so one loop serves all four field lists; if a
    // pointer appeared twice, the last matching entry would give the name.
    const auto find = [&](auto pointer, auto fields) {
        for (const auto& f : fields)
            if (f.Member == pointer)
                name = f.Name;
    };
    // Dispatches on the alternative held by the member; each branch pairs a pointer type with the
    // list of that value type, so the Member comparison inside find compiles.
    std::visit(
        [&](auto pointer) {
            using M = decltype(pointer);
            if constexpr (std::is_same_v<M, std::string TIOParamsVals::*>)
                find(pointer, ExifTextFields());
            else if constexpr (std::is_same_v<M, std::u16string TIOParamsVals::*>)
                find(pointer, ExifWideTextFields());
            else if constexpr (std::is_same_v<M, int32_t TIOParamsVals::*>)
                find(pointer, ExifIntegerFields());
            else if constexpr (std::is_same_v<M, double TIOParamsVals::*>)
                find(pointer, ExifRealFields());
        },
        member);
    return name;
}

bool RowHolds(const TExifField& row, std::string_view name)
{
    // True when any listed member of the row equals the name; null slots in Members are passed
    // over instead of being compared.
    return std::any_of(row.Members.begin(), row.Members.end(), [&](const char* m) { return m && name == m; });
}

TEST(ExifFieldTables, EveryTableAgreesWithTheFieldTableByTag)
{
    // The panel's tables and display rules: each row's tag is a field of the directories the panel
    // shows it from, and the rule of its name shows a record field of that tag.
    const struct
    {
        std::span<const TTagStructG> Rows;
        std::vector<TTiffDir> Dirs;
    } panels[] = {
        {ExifImageFields, {TTiffDir::Ifd0}},
        {ExifCameraFields, {TTiffDir::Exif, TTiffDir::Ifd0}}, // the XP texts stand in the first directory
        {ExifGpsFields, {TTiffDir::Gps}},
    };
    for (const auto& panel : panels)
        for (const TTagStructG& row : panel.Rows) {
            // Parsed as base 16, so upper- and lower-case tables both work: "001d" gives 29 and
            // "829A" gives 33434.
            const uint16_t tag = uint16_t(std::stoul(row.TagHex, nullptr, 16));
            const TExifField* field = nullptr;
            // The first directory of the panel that holds the tag wins; camera rows try the Exif
            // directory before the first directory.
            for (TTiffDir dir : panel.Dirs)
                field = field ? field : FindExifField(dir, tag);
            ASSERT_NE(field, nullptr) << row.Name << " " << row.TagHex;
            const TExifFieldRule* rule = ExifFieldRule(row.Name);
            ASSERT_NE(rule, nullptr) << row.Name;
            // Rules over array fields give a null name and skip the member check; the rule lookup
            // above is still required.
            if (const char* name = RuleFieldName(rule->Member)) {
                EXPECT_TRUE(RowHolds(*field, name))
                    << row.Name << " shows " << name << ", not of " << row.TagHex;
            }
        }
    // A heading key has no display rule.
    EXPECT_EQ(ExifFieldRule("cap_camera"), nullptr);

    // The reader library's tag tables: every field's tag has a row there, whose name is that of the
    // field's record field ("EXIF_GPSLatitude" of EXIF_GPSLATITUDEDEGREES and its two companions).
    const uint16_t notInReaderTables[] = {18246}; // XPRating: the reader shows it as an unknown tag
    for (const TExifField& field : ExifFieldTable()) {
        // The exemption applies only in the first directory, so a GPS or Exif field with the same
        // number is still checked.
        if (field.Dir == TTiffDir::Ifd0 && std::ranges::count(notInReaderTables, field.Tag))
            continue;
        // GPS fields are looked up in the GPS table and all others in every row of the main table
        // but its last.
        const auto table =
            field.Dir == TTiffDir::Gps ? GpsTagTable : MainTagTable.first(MainTagTable.size() - 1);
        const auto row = std::ranges::find(table, field.Tag, &TTagRow::Tag);
        ASSERT_NE(row, table.end()) << field.Tag;
        // The reader row's name, upper-cased, must begin one of the field's member names:
        // "EXIF_GPSLatitude" becomes "EXIF_GPSLATITUDE", a prefix of EXIF_GPSLATITUDEDEGREES.
        const QString upper = QString::fromLatin1(row->Name).toUpper();
        EXPECT_TRUE(std::any_of(field.Members.begin(), field.Members.end(),
                                [&](const char* m) { return m && QString::fromLatin1(m).startsWith(upper); }))
            << row->Name << " " << field.Members[0];
    }
}

TEST(ExifFieldTables, SpotRows)
{
    // Rows pinned by position as well as content, so reordering a table fails here; captions are
    // compared exactly as stored, spaces included.
    const struct
    {
        std::span<const TTagStructG> table;
        size_t index;
        const char* tag;
        const char* name;
        const char* caption;
        TEditorKind kind;
    } cases[] = {
        {ExifImageFields, 0, "010E", "Imagedescription", "Image description", TEditorKind::edNormal},
        {ExifImageFields, 6, "0128", "Resolutionunit", "Resolution unit", TEditorKind::edCustom},
        {ExifImageFields, 14, "0213", "YCbCrpositioning", "YCbCr positioning", TEditorKind::edNumeric},
        {ExifImageFields, 16, "8298", "Copyright", "Copyright", TEditorKind::edNormal},
        {ExifCameraFields, 0, "829A", "ExposureTime", "Exposure time", TEditorKind::edComboList},
        {ExifCameraFields, 9, "9102", "CompressedBitsPerPixel", "CompressedBitsPerPixel",
         TEditorKind::edFloat},
        {ExifCameraFields, 22, "9290", "SubsecTime", "Subsec time", TEditorKind::edSpinEdit},
        {ExifCameraFields, 30, "A20E", "FocalPlaneXResolution", "FocalPlane X resolution",
         TEditorKind::edFloat},
        {ExifCameraFields, 52, "9C9F", "XPSubject", "XP subject", TEditorKind::edNormal},
        {ExifGpsFields, 0, "0000", "GPSVersionID", "GPS Version ID", TEditorKind::edCustom},
        {ExifGpsFields, 22, "0010", "GPSImgDirectionRef", "GPS Img directionRef", TEditorKind::edCustom},
        {ExifGpsFields, 24, "0012", "GPSMapDatum", "GPS Map datum", TEditorKind::edNormal},
        {ExifGpsFields, 37, "001d", "GPSDateStamp", "GPS DateStamp", TEditorKind::edDateEdit},
    };
    for (const auto& c : cases) {
        // Stops a case before it indexes past the end of a shorter table.
        ASSERT_LT(c.index, c.table.size());
        const TTagStructG& row = c.table[c.index];
        EXPECT_STREQ(row.TagHex, c.tag) << c.name;
        EXPECT_STREQ(row.Name, c.name);
        EXPECT_STREQ(row.Caption, c.caption) << c.name;
        EXPECT_EQ(row.Kind, c.kind) << c.name;
    }
}

TEST(ExifFieldTables, CustomEditorRowsAreTheListFields)
{
    // A kind-25 row without a list would open an empty drop-down; a list whose name matches no row
    // would never be shown.
    QSet<QString> custom;
    for (auto table : AllTables)
        for (const TTagStructG& row : table)
            if (row.Kind == TEditorKind::edCustom)
                custom.insert(QString::fromLatin1(row.Name));
    // The two custom-editor fields without a pair list are seeded here, so a list bearing either
    // name counts as a duplicate.
    QSet<QString> listed{"ExposureProgram", "UserComment"}; // their own editors, no pair list
    for (const TFieldValueList& list : ExifValueLists) {
        // Each list name must be new: a repeated list name fails here rather than vanishing into
        // the set.
        EXPECT_FALSE(listed.contains(QString::fromLatin1(list.Name))) << list.Name;
        listed.insert(QString::fromLatin1(list.Name));
    }
    // Equality checks both ways: a custom row with no list, and a list with no custom row.
    EXPECT_EQ(custom, listed);
}

// ---- value lists ----

TEST(ExifValueLists, PairCountsAndUniqueCodes)
{
    const std::map<std::string, size_t> expected{
        {"MeteringMode", 8},
        {"ExifVersion", 4},
        {"LightSource", 21},
        {"ColorSpace", 3},
        {"SensingMethod", 7},
        {"FileSource", 4},
        {"SceneType", 2},
        {"ExposureMode", 3},
        {"WhiteBalance", 2},
        {"DigitalZoomRatio", 4},
        {"SceneCaptureType", 4},
        {"GainControl", 5},
        {"Contrast", 3},
        {"Saturation", 3},
        {"SubjectDistanceRange", 4},
        {"Flash", 22},
        {"FlashpixVersion", 1},
        {"Sharpness", 3},
        {"Orientation", 8},
        {"Resolutionunit", 3},
        {"GPSVersionID", 4},
        {"GPSLatitudeRef", 2},
        {"GPSLongitudeRef", 2},
        {"GPSAltitudeRef", 2},
        {"GPSStatus", 2},
        {"GPSMeasureMode", 2},
        {"GPSSpeedRef", 3},
        {"GPSTrackRef", 2},
        {"GPSImgDirectionRef", 2},
        {"GPSDestLatitudeRef", 2},
        {"GPSDestLongitudeRef", 2},
        {"GPSDestBearingRef", 2},
        {"GPSDestDistanceRef", 3},
    };
    // The number of lists must match the map, so a list not named in the map fails even if every
    // named one passes.
    EXPECT_EQ(ExifValueLists.size(), expected.size());
    for (const auto& [field, count] : expected) {
        // The lookup takes the field name exactly as the panel passes it.
        const auto pairs = ValueListOfField(QString::fromStdString(field));
        EXPECT_EQ(pairs.size(), count) << field;
        // The panel shows the caption of the first pair whose code matches: a repeated code would hide one.
        QSet<QString> codes;
        for (const TCodeCaption& pair : pairs) {
            EXPECT_FALSE(codes.contains(QString::fromLatin1(pair.Code))) << field << " " << pair.Code;
            codes.insert(QString::fromLatin1(pair.Code));
        }
    }
    // Has a custom editor but no pair list, so the lookup returns nothing rather than an empty
    // drop-down source.
    EXPECT_TRUE(ValueListOfField("ExposureProgram").empty());
    // Lookup is case-sensitive: the lower-case spelling finds nothing.
    EXPECT_TRUE(ValueListOfField("meteringmode").empty()); // exact case, as the panel compares
}

TEST(ExifValueLists, SpotPairsKeepTheirSpelling)
{
    const struct
    {
        const char* field;
        size_t index;
        const char* code;
        const char* caption;
    } cases[] = {
        {"MeteringMode", 7, "255", "Other"},
        {"LightSource", 2, "2", "Fluoriscent"},
        {"LightSource", 20, "255", "Other light sourse"},
        {"FileSource", 1, "01", "scaner of trasparent type"},
        {"Flash", 18, "79",
         "Flash fired, Ccompulsory flash mode, red-eye reduction mode, return light detected"},
        {"Flash", 21, "95", "Flash fired, auto mode,return light detected, red-eye reduction mode"},
        {"SubjectDistanceRange", 1, "1", "Marko"},
        {"ColorSpace", 2, "65535", "Uncalibrated"},
        {"GPSVersionID", 3, "2.2.1.0", "Version 2.2.1"},
        {"GPSStatus", 1, "V", "Measurement interoperebility"},
        {"GPSDestBearingRef", 0, "T", "True dirention"},
        {"GPSDestDistanceRef", 0, "K", "Kilometers"},
        {"GPSSpeedRef", 0, "K", "Kilometers per hour"},
    };
    for (const auto& c : cases) {
        const auto pairs = ValueListOfField(c.field);
        // Asserts so that a shortened list stops the case before it reads past the end.
        ASSERT_LT(c.index, pairs.size()) << c.field;
        EXPECT_STREQ(pairs[c.index].Code, c.code) << c.field;
        EXPECT_STREQ(pairs[c.index].Caption, c.caption) << c.field;
    }
}

// ---- number routines under different locales ----

enum class Env
{
    // Qt and the C runtime both in the C locale.
    CLocale,
    // Qt in German with the decimal comma; the C runtime is left as the scope sets it.
    German,
    // Qt in German and the C runtime switched to a decimal comma as well.
    GermanWithCommaCRuntime,
};

class ExifNumbers : public ::testing::TestWithParam<Env>
{
protected:
    void SetUp() override
    {
        const bool german = GetParam() != Env::CLocale;
        // Qt's locale for the test comes from the parameter; the scope is owned by the fixture and
        // released in TearDown.
        scope_ =
            std::make_unique<LocaleScope>(german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
        // Only the third case needs a comma C runtime; if the scope cannot make one, the whole
        // case is skipped instead of passing under the wrong locale.
        if (GetParam() == Env::GermanWithCommaCRuntime && !scope_->SetCommaCRuntime())
            GTEST_SKIP() << "no C-runtime locale with a decimal comma can be made here";
    }
    // Releases the scope in TearDown rather than at fixture destruction.
    void TearDown() override { scope_.reset(); }

    // True for both German variants: expectations depend only on Qt's locale, so the comma C
    // runtime must give the same results as plain German.
    bool German() const { return GetParam() != Env::CLocale; }

    std::unique_ptr<LocaleScope> scope_;
};

INSTANTIATE_TEST_SUITE_P(Locales, ExifNumbers,
                         ::testing::Values(Env::CLocale, Env::German, Env::GermanWithCommaCRuntime),
                         [](const auto& info) {
                             // Names the instantiations C, German and GermanWithCommaCRuntime; the
                             // default branch covers the third value.
                             switch (info.param) {
                             case Env::CLocale:
                                 return std::string("C");
                             case Env::German:
                                 return std::string("German");
                             default:
                                 return std::string("GermanWithCommaCRuntime");
                             }
                         });

TEST_P(ExifNumbers, FieldLookups)
{
    const struct
    {
        const char* name;
        TEditorKind kind;
        const char* tag;
    } cases[] = {
        {"Date", TEditorKind::edDateEdit, "0132"},
        {"Time", TEditorKind::edTimeEdit, "0132"},
        {"GPSDateStamp", TEditorKind::edDateEdit, "001d"},
        {"ExposureTime", TEditorKind::edComboList, "829A"},
        {"MaxApertureValue", TEditorKind::edComboEdit, "9205"},
        {"UserCommentCode", TEditorKind::edNormal, "9286"},
        // The hint shows the tags the record reads and writes, not the TIFF/EP ones.
        {"FocalPlaneXResolution", TEditorKind::edFloat, "A20E"},
        {"FocalPlaneYResolution", TEditorKind::edFloat, "A20F"},
        {"GPSDestDistance", TEditorKind::edFloat, "001a"},
        // Heading keys and unknown or wrongly cased names are plain text without a tag.
        {"cap_camera", TEditorKind::edNormal, ""},
        {"cap_image", TEditorKind::edNormal, ""},
        {"cap_gps", TEditorKind::edNormal, ""},
        {"date", TEditorKind::edNormal, ""},
        {"", TEditorKind::edNormal, ""},
    };
    for (const auto& c : cases) {
        // Unknown or wrongly cased names fall back to edNormal with an empty tag instead of
        // failing.
        EXPECT_EQ(KindOfField(c.name), c.kind) << c.name;
        EXPECT_EQ(FieldTagHex(c.name), QString::fromLatin1(c.tag)) << c.name;
    }
}

TEST_P(ExifNumbers, FractionTextToFloat)
{
    const struct
    {
        const char* text;
        // Expected value when Qt uses the C locale.
        double c;      // under the C locale
        // Expected value when Qt uses a German locale, whatever the C runtime does.
        double german; // under a locale with the decimal comma
    } cases[] = {
        {"-1/3", -1.0 / 3, -1.0 / 3},
        {"1/125", 0.008, 0.008},
        {"1/2/5", 1.0 / 25, 1.0 / 25}, // later slashes are dropped from the denominator
        {"1/-4", -0.25, -0.25},
        {"2", 2, 2},
        {"-2", -2, -2},
        {"abc", 0, 0},
        {"", 0, 0},
        {"0.5", 0.5, 0},
        {"0,5", 0, 0.5},
        {"1.000", 1, 0}, // never read as a thousand
        {"inf", 0, 0},
        {"nan", 0, 0},
        {"1e999", 0, 0},
    };
    QString why;
    // value_or(NAN) turns a rejection into NaN, which never equals a number, so every text here
    // must be accepted; "abc", "" and "1e999" are accepted as 0, and "1/125" as 1 ÷ 125 = 0.008.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FractionTextToFloat(c.text, why).value_or(NAN), German() ? c.german : c.c) << c.text;
}

TEST_P(ExifNumbers, FractionTextToFloatRejectsBadFractions)
{
    QString why;
    // Any zero denominator, even "1/00", is rejected with a "zero denominator" reason in every
    // locale.
    for (const char* text : {"1/0", "0/0", "-5/0", "1/00"}) {
        EXPECT_FALSE(FractionTextToFloat(text, why).has_value()) << text;
        EXPECT_TRUE(why.contains("zero denominator")) << text;
    }
    // Missing or non-integer parts and a numerator too large to parse are all "not a fraction";
    // decimals in a fraction are refused whichever separator the locale uses.
    for (const char* text : {"1/x", "1/", "/5", "x/2", "1.5/2", "1/2.5", "1,5/2", "99999999999999999999/2"}) {
        EXPECT_FALSE(FractionTextToFloat(text, why).has_value()) << text;
        EXPECT_TRUE(why.contains("not a fraction")) << text;
    }
}

TEST_P(ExifNumbers, NearestListValue)
{
    const struct
    {
        // Lists of fraction texts; the helper returns the entry whose value lies nearest.
        std::span<const char* const> list;
        double value;
        const char* expected;
    } cases[] = {
        {ExposureTimeValues, 0.008, "1/125"},
        {ExposureTimeValues, 0.01, "1/90"},
        {ExposureTimeValues, 0.0125, "1/90"},
        {ExposureTimeValues, 0.005, "1/180"},
        {ExposureTimeValues, 0.0095, "1/125"},
        {ExposureTimeValues, 0.004, "1/250"},
        {ExposureTimeValues, 30, "1/2"},
        {ExposureTimeValues, 2, "1/2"},
        {ExposureTimeValues, 1.0, "1/2"},
        {ExposureTimeValues, 0.5, "1/2"},
        {ExposureTimeValues, 0.0001, "1/5000"},
        {ExposureTimeValues, 0, "1/5000"},
        // 0.5 and -0.5 lie midway between 2/3 and 1/3 in exact arithmetic; the earlier entry wins.
        {ExposureBiasValues, 0.5, "2/3"},
        {ExposureBiasValues, -0.5, "-2/3"},
        {ExposureBiasValues, 0.3, "1/3"},
        {ExposureBiasValues, -3, "-2"},
        {ExposureBiasValues, 5, "2"},
        {ExposureBiasValues, -1.0 / 3, "-1/3"},
        {ExposureBiasValues, 0, "0"},
        {ExposureBiasValues, std::nan(""), "2"},
    };
    // Values beyond either end take the end entry: 30 and 2 give "1/2" and 0 gives "1/5000"; 0.01
    // lies 0.0011 from 1/90 but 0.002 from 1/125, so "1/90" wins.
    for (const auto& c : cases)
        EXPECT_EQ(NearestListValue(c.list, c.value), QString::fromLatin1(c.expected)) << c.value;
    // An empty list gives a null string.
    EXPECT_EQ(NearestListValue({}, 1), QString());
}

TEST_P(ExifNumbers, BuildFNumberValues)
{
    // The local list is global, so it is cleared first to keep earlier tests from affecting this
    // one.
    FNumberLocalValues.clear();
    BuildFNumberValues();
    BuildFNumberValues(); // rebuilding replaces, never appends
    // After two builds the list must be exactly as long as the source list.
    ASSERT_EQ(FNumberLocalValues.size(), qsizetype(FNumberValues.size()));
    for (size_t i = 0; i < FNumberValues.size(); ++i) {
        QString expected = QString::fromLatin1(FNumberValues[i]);
        // The source entries are written with a comma; under the C locale the expected text uses a
        // dot instead, e.g. "1,4" becomes "1.4".
        if (!German())
            expected.replace(u',', u'.');
        EXPECT_EQ(FNumberLocalValues[qsizetype(i)], expected);
    }
    EXPECT_EQ(FNumberLocalValues[0], German() ? "1,4" : "1.4");
    EXPECT_EQ(FNumberLocalValues[12], "8");
    EXPECT_EQ(FNumberLocalValues[19], "32");
    // Every entry reads back as the number it names in the locale it was built for.
    QString why;
    for (const QString& text : std::as_const(FNumberLocalValues))
        EXPECT_GT(FractionTextToFloat(text, why).value_or(0), 1.0) << text.toStdString();
    // Leaves the global list empty for whatever test runs next.
    FNumberLocalValues.clear();
}

} // namespace

// A backup tells a 0 the photo holds (shown as an empty row) from a field it lacks: the one is stored
// as "0", the other empty.
TEST(ExifStoredValues, AZeroHeldIsWrittenOutAndAMissingFieldStaysEmpty)
{
    struct Row
    {
        const char* File;
        const char* Field;
        const char* Stored;
    };
    // Olympus_C8080WZ holds a bias of 0 EV, a normal contrast and an unknown light source (0);
    // Canon_40D holds the bias but neither of the others.
    const Row rows[] = {
        {"Olympus_C8080WZ.jpg", "ExposureBiasValue", "0"}, {"Olympus_C8080WZ.jpg", "Contrast", "0"},
        {"Olympus_C8080WZ.jpg", "LightSource", "0"},       {"Olympus_C8080WZ.jpg", "ExposureTime", "1/160"},
        {"Canon_40D.jpg", "ExposureBiasValue", "0"},       {"Canon_40D.jpg", "Contrast", ""},
        {"Canon_40D.jpg", "LightSource", ""},              {"Canon_40D.jpg", "GPSAltitudeRef", ""},
    };
    // Date and number formats are taken once from the current locale and passed to every
    // stored-value call.
    const LocaleFormats formats = LocaleFormats::Current();
    testsupport::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.File) + " " + row.Field);
        // Works on a copy in a temporary folder, so the corpus files are never changed; an empty
        // path means no corpus, and the skip ends the whole test.
        const auto path = testsupport::CopyCorpusFile(row.File, dir.path());
        if (path.empty())
            GTEST_SKIP() << "corpus not available";
        TImageIO image;
        ASSERT_TRUE(image.ReadParamsFromFile(QString::fromStdString(path.string())));
        const QString field = QString::fromLatin1(row.Field);
        // The stored text tells a held zero ("0") from an absent field (""); a nonzero value keeps
        // its fraction form, e.g. "1/160".
        EXPECT_EQ(ExifStoredValue(image.Params, field, formats).toStdString(), row.Stored);
        // Changed since the read, the record no longer says what the file holds.
        if (ExifHoldsZero(image.Params, field)) {
            // All three zero-capable fields are set to nonzero values whichever one is under test,
            // so the check must look at the record's current value.
            image.Params.EXIF_EXPOSUREBIASVALUE = 0.5;
            image.Params.EXIF_CONTRAST = 2;
            image.Params.EXIF_LIGHTSOURCE = 1;
            EXPECT_FALSE(ExifHoldsZero(image.Params, field));
        }
    }
}
