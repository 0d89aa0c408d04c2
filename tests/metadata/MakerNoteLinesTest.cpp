// The maker-notes panel's lines: the Canon camera-settings table over a maker-note block, and which
// notes are decoded as Canon settings at all.
#include "metadata/MakerNoteLines.h"

#include "MakerNoteFixture.h"
#include "metadata/ExifReader.h"
#include "metadata/IOParams.h"
#include "metadata/TagsHandler.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using testsupport::ValuesOf;

namespace {

// Camera settings (tag 1) and shot info (tag 4) of zeros with one element set.
TTagsHandler SettingsWith(uint16_t tag, int element, uint16_t value)
{
    // Sizes 46 and 34 leave room for every element index used here, up to 32 in tag 1 and 19 in
    // tag 4; the ternary picks which array takes the value, so SettingsWith(1, 29, 16400) sets
    // settings[29] and leaves the whole shot array at zero.
    std::vector<uint16_t> settings(46, 0), shot(34, 0);
    (tag == 1 ? settings : shot)[size_t(element)] = value;
    // Both tags are always written, so a row for one tag decodes next to an all-zero array of the
    // other.
    return testsupport::NoteBuilder().Shorts(1, settings).Shorts(4, shot).Build();
}

// Matches tag and element together, since one tag number covers many elements; nothing matching
// gives an empty vector, which the callers count as no line.
std::vector<TMakerNoteLine> LinesOf(const std::vector<TMakerNoteLine>& lines, uint16_t tag, int element)
{
    std::vector<TMakerNoteLine> found;
    for (const TMakerNoteLine& line : lines)
        if (line.Tag == tag && line.Element == element)
            found.push_back(line);
    return found;
}

// One row of the table below: the caption expected on the line, the tag (1 or 4), the element
// index in that tag's array, and the raw 16-bit value written there.
struct CanonCase
{
    const char* Caption;
    uint16_t Tag;
    int Element;
    uint16_t Stored;
    std::optional<std::string> Shown; // none: the code is not listed and the row gives no line
};

// clang-format off
const CanonCase CanonCases[] = {
    {"MacroMode", 1, 1, 1, "Macro"},
    {"MacroMode", 1, 1, 0, std::nullopt},
    {"SelfTimer", 1, 2, 0, "Off"},
    {"SelfTimer", 1, 2, 15, "1.5 s"},
    {"SelfTimer", 1, 2, 100, "10 s"},
    {"Quality", 1, 3, 5, "Superfine"},
    {"Quality", 1, 3, 4, std::nullopt},
    {"FlashMode", 1, 4, 0, "Flash not fired"},
    {"FlashMode", 1, 4, 16, "External flash"},
    {"ContinuousDriveMode", 1, 5, 1, "Continuous"},
    {"FocusMode", 1, 7, 6, "MF"},
    {"ImageSize", 1, 10, 2, "Small"},
    {"EasyShootingMode", 1, 11, 6, "B&W"},
    {"EasyShootingMode", 1, 11, 11, "Pan Focus"},
    {"EasyShootingMode", 1, 11, 12, std::nullopt},
    {"DigitalZoom", 1, 12, 2, "4x"},
    {"Contrast", 1, 13, 65535, "Low"},
    {"Saturation", 1, 14, 1, "High"},
    {"Sharpness", 1, 15, 0, "Normal"},
    {"Sharpness", 1, 15, 2, std::nullopt},
    {"ISO", 1, 16, 19, "400"},
    {"MeteringMode", 1, 17, 5, "Center-weighted"},
    {"FocusType", 1, 18, 8, "Locked (pan mode)"},
    {"AFPointSelected", 1, 19, 12292, "Left"},
    {"ExposureMode", 1, 20, 0, "\"Easy shooting\" (use field 11)"},
    {"ExposureMode", 1, 20, 5, "A-DEP"},
    {"FlashActivity", 1, 28, 1, "fired"},
    {"FocusMode", 1, 32, 1, "Continuous"},
    {"WhiteBalance", 4, 7, 4, "Flourescent"},
    {"SequenceNumber", 4, 9, 65535, "65535"},
    {"FlashBias", 4, 15, 65472, "-2 EV"},
    {"FlashBias", 4, 15, 65524, "-0.33 EV"},
    {"FlashBias", 4, 15, 13, std::nullopt},
    {"SubjectDistance", 4, 19, 300, "300"},
};
// clang-format on

} // namespace

// Each row gets a note of its own with only that element set, so any line found for that tag and
// element can come only from that row's value.
TEST(MakerNoteLines, CanonSettingsTableGivesTheTextOfEachStoredValue)
{
    for (const CanonCase& c : CanonCases) {
        // The trace names caption and value, because several rows share one caption and a failure
        // must say which value broke.
        SCOPED_TRACE(std::string(c.Caption) + " " + std::to_string(c.Stored));
        const auto lines = CanonSettingsLines(SettingsWith(c.Tag, c.Element, c.Stored), '.');
        // Asserted before front(), which is undefined on an empty vector; the heading line comes
        // first whatever the element holds.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().Caption, "Canon compatible Maker Notes");
        EXPECT_EQ(lines.front().Value, "*");
        const auto found = LinesOf(lines, c.Tag, c.Element);
        // Exactly one line for a listed code and none for an unlisted one, as with MacroMode 0 or
        // Quality 4.
        ASSERT_EQ(found.size(), c.Shown ? 1u : 0u);
        if (c.Shown) {
            EXPECT_EQ(found[0].Caption, c.Caption);
            EXPECT_EQ(found[0].Value, *c.Shown);
        }
    }
}

TEST(MakerNoteLines, BitFieldsGiveOneLinePerSetBitInTableOrder)
{
    // Each set bit yields one line, listed in table order; the two bits of 16384 | 16 give two
    // lines.
    EXPECT_EQ(ValuesOf(CanonSettingsLines(SettingsWith(1, 29, 16384 | 16), '.'), "FlashDetails"),
              (std::vector<std::string>{"External E-TTL", "FP sync enabled"}));
    EXPECT_EQ(ValuesOf(CanonSettingsLines(SettingsWith(1, 29, 16 | 128 | 2048 | 8192), '.'), "FlashDetails"),
              (std::vector<std::string>{"Internal flash", "FP sync used", "2nd(\"rear\")-curtain sync used",
                                        "FP sync enabled"}));
    // A zero bit field gives no lines at all, not a line saying none.
    EXPECT_TRUE(ValuesOf(CanonSettingsLines(SettingsWith(1, 29, 0), '.'), "FlashDetails").empty());
    // Shot-info element 14 is a bit field too: 7 has bits 1, 2 and 4 set and gives three lines.
    EXPECT_EQ(ValuesOf(CanonSettingsLines(SettingsWith(4, 14, 7), '.'), "AFPointUsed"),
              (std::vector<std::string>{"Left", "Center", "Right"}));
}

TEST(MakerNoteLines, FocalRangeAndSelfTimerUseTheCallersDecimalSeparator)
{
    std::vector<uint16_t> settings(46, 0);
    // Element 2 is the self-timer in tenths of a second: 15 shows as 1.5 s, checked with the comma
    // below.
    settings[2] = 15;
    settings[23] = 170; // long end
    settings[24] = 35;  // short end
    settings[25] = 2;   // units
    const TTagsHandler note = testsupport::NoteBuilder().Shorts(1, settings).Build();
    const auto dot = CanonSettingsLines(note, '.');
    // Both ends are divided by the units and the short end comes first: 35 / 2 = 17.5 and 170 / 2
    // = 85 give "17.5 - 85".
    EXPECT_EQ(ValuesOf(dot, "FocalLength"), std::vector<std::string>{"17.5 - 85"});
    const auto comma = CanonSettingsLines(note, ',');
    EXPECT_EQ(ValuesOf(comma, "FocalLength"), std::vector<std::string>{"17,5 - 85"});
    EXPECT_EQ(ValuesOf(comma, "SelfTimer"), std::vector<std::string>{"1,5 s"});

    settings[25] = 0; // no units: no range can be worked out
    EXPECT_TRUE(ValuesOf(CanonSettingsLines(testsupport::NoteBuilder().Shorts(1, settings).Build(), '.'),
                         "FocalLength")
                    .empty());
}

TEST(MakerNoteLines, TextAndNumberTagsAreAlwaysListed)
{
    // The text is 27 bytes with a NUL inside; only what comes before the NUL is shown.
    const TTagsHandler note = testsupport::NoteBuilder()
                                  .Ascii(6, std::string("IMG:PowerShot S40 JPEG\0junk", 27))
                                  .Ascii(7, "Firmware Version 1.10")
                                  .Long(8, 1001234)
                                  .Long(12, 0xF0000001u) // serial numbers use the whole unsigned range
                                  .Build();
    const auto lines = CanonSettingsLines(note, '.');
    EXPECT_EQ(ValuesOf(lines, "ImageType"), std::vector<std::string>{"IMG:PowerShot S40 JPEG"});
    EXPECT_EQ(ValuesOf(lines, "FirmwareVersion"), std::vector<std::string>{"Firmware Version 1.10"});
    EXPECT_EQ(ValuesOf(lines, "ImageNumber"), std::vector<std::string>{"1001234"});
    // The owner name is never written, yet it is still listed, with empty text.
    EXPECT_EQ(ValuesOf(lines, "OwnerName"), std::vector<std::string>{""});
    // 0xF0000001 is 4026531841; the line prints it unsigned, where a signed 32-bit reading would
    // go negative.
    EXPECT_EQ(ValuesOf(lines, "CameraSerialNumber"), std::vector<std::string>{"4026531841"});
    // Without tags 1 and 4 the elements read 0.
    EXPECT_EQ(ValuesOf(lines, "SequenceNumber"), std::vector<std::string>{"0"});
    // Element 1 also reads 0, but MacroMode 0 is not a listed code, so a zero element can give no
    // line while SequenceNumber prints any number.
    EXPECT_EQ(ValuesOf(lines, "MacroMode"), std::vector<std::string>{});
}

TEST(MakerNoteLines, OnlyACanonMakeDecodesTheBlockAsCanonSettings)
{
    const struct
    {
        const char* Make;
        bool Filled;
        bool Canon;
    } cases[] = {
        {"Canon", true, true},
        {"CANON", true, true},
        {"Canon Inc.", true, true},
        {"Canon", false, false},
        {"Minolta", true, false},
        {"KONICA MINOLTA ", true, false},
        {"CASIO COMPUTER CO.,LTD.", true, false},
        {"NIKON", true, false},
        {"", true, false},
    };
    TimgData reader(255); // never read: nothing decoded
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Make) + (c.Filled ? " with a block" : " without a block"));
        // A fresh record for each case, so a block set by an earlier case cannot carry over.
        TIOParamsVals record;
        record.EXIF_MAKE = c.Make;
        if (c.Filled)
            record.EXIF_MAKERNOTE = SettingsWith(1, 1, 1);
        // A Canon make alone is not enough: "Canon" without a block is false, while other case and
        // trailing words ("CANON", "Canon Inc.") still match.
        EXPECT_EQ(ShowsCanonSettings(record), c.Canon);
        EXPECT_EQ(MakerNotesEmpty(record, reader), !c.Canon);
        // Not Canon: the file is read with the library, and there is no file here.
        const auto lines = MakerNoteLines(record, reader, '.');
        // Non-empty exactly when decoded as Canon; MacroMode then shows "Macro" from element 1 set
        // to 1.
        EXPECT_EQ(!lines.empty(), c.Canon);
        EXPECT_EQ(ValuesOf(lines, "MacroMode"),
                  c.Canon ? std::vector<std::string>{"Macro"} : std::vector<std::string>{});
    }
}
