// Every modelled field of the record, read from the corpus files (their Exif blocks and TIFF files), from
// copies whose Exif exiftool rebuilt in each byte order, and from blocks exiftool wrote, against
// `exiftool -j -n` of the same tag. Absent tags must read their documented defaults.
//
// Documented differences, all from the reader's rules:
// - XResolution/YResolution are pixels per inch in the record (the stored value x 2.54 for unit 3).
// - exiftool turns ShutterSpeedValue into seconds (2^-v) and ApertureValue/MaxApertureValue into
//   f-numbers (2^(v/2)) even with -n; the record keeps the APEX value.
// - Texts of 4 bytes or fewer keep their stored NUL bytes, and a NUL inside a text stays; exiftool cuts
//   at the first NUL. Compared up to the first NUL.
// - Texts keep trailing blanks as stored; exiftool trims them from some tags (Make, Model, Software,
//   Copyright). Compared without trailing blanks.
// - UserComment keeps all its stored bytes; exiftool trims trailing NULs and blanks. Compared trimmed,
//   for the ASCII and undefined character codes.
// - A rational with denominator 0 reads as its numerator; exiftool writes infinity as 1/0 and prints
//   "inf" or "undef": such values are not compared.
// - GPS degrees, minutes and seconds are three reals; exiftool gives degrees, and the time stamp as
//   text.
#include "TestSupport.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"
#include "metadata/Utf8.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A value of exiftool's JSON: the text of a string, or the token of a number.
struct TJsonValue
{
    // True when the JSON value was a quoted string; numbers keep their raw token text.
    bool IsString = false;
    std::string Text;
};
using TJsonObject = std::map<std::string, TJsonValue>;

// exiftool -j prints an array of flat objects whose values are strings or numbers.
std::vector<TJsonObject> ParseExiftoolJson(const std::string& s)
{
    // A hand parser for flat objects only: no nested arrays or objects. It assumes exiftool's
    // output is well formed and skips separators without checking them.
    std::vector<TJsonObject> out;
    size_t i = 0;
    const auto skip = [&] {
        while (i < s.size() && std::isspace(uint8_t(s[i])))
            ++i;
    };
    // Called with i on the opening quote; it reads up to the next unescaped quote and leaves i
    // just past it.
    const auto string = [&] {
        std::string text;
        ++i; // opening quote
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\' && i + 1 < s.size()) {
                const char e = s[++i];
                if (e == 'u' && i + 4 < s.size()) {
                    // Reads the four hex digits and leaves i on the last one; the loop's ++i moves
                    // past it.
                    uint32_t c = uint32_t(std::stoul(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                    if (c >= 0xD800 && c < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' &&
                        s[i + 2] == 'u') {
                        const uint32_t low = uint32_t(std::stoul(s.substr(i + 3, 4), nullptr, 16));
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                    AppendUtf8(text, c);
                } else {
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                }
            } else {
                text += s[i];
            }
            ++i;
        }
        ++i; // closing quote
        return text;
    };
    skip();
    // Anything that does not start with '[' gives no objects.
    if (i >= s.size() || s[i] != '[')
        return out;
    ++i;
    while (true) {
        skip();
        // Objects are read until something other than '{' appears, which includes the closing ']'.
        if (i >= s.size() || s[i] != '{')
            break;
        ++i;
        TJsonObject object;
        while (true) {
            skip();
            // A '}', or the end of the input, closes the object, and i steps past it.
            if (i >= s.size() || s[i] == '}') {
                ++i;
                break;
            }
            if (s[i] == ',') {
                ++i;
                continue;
            }
            const std::string key = string();
            skip();
            // The colon is stepped over without being checked.
            ++i; // colon
            skip();
            TJsonValue v;
            if (s[i] == '"') {
                v.IsString = true;
                v.Text = string();
            } else {
                // A number token runs to the next ',', '}' or newline, and trailing whitespace is
                // trimmed.
                const size_t end = s.find_first_of(",}\n", i);
                v.Text = s.substr(i, end - i);
                while (!v.Text.empty() && std::isspace(uint8_t(v.Text.back())))
                    v.Text.pop_back();
                i = end;
            }
            // A repeated key keeps its last value.
            object[key] = v;
        }
        out.push_back(std::move(object));
        skip();
        if (i < s.size() && s[i] == ',')
            ++i;
    }
    return out;
}

// Reads whitespace-separated numbers until the first token that is not a number; for example, "100
// 200" gives {100, 200}.
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    double v;
    while (in >> v)
        values.push_back(v);
    return values;
}

std::string UpToNul(const std::string& text)
{
    // Returns the whole text when it has no NUL.
    return text.substr(0, text.find('\0'));
}

std::string TrimEnd(std::string text)
{
    // Trims trailing NULs and blanks together, as the header notes require for texts and
    // UserComment.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool Near(double a, double b)
{
    // The tolerance is relative, 1e-6 of the larger magnitude, for values above 1, and an absolute
    // 1e-6 below that. For example, 3000.5 may differ by about 0.003.
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// One comparison: the exiftool key (group:name), and a check of the record against the value or,
// with none, against the field's default when absent.
struct TCompare
{
    // The key must match exiftool's -G1 key exactly; otherwise the tag is treated as absent and
    // the default check runs instead.
    const char* Key;
    // Receives null when exiftool printed no value for the key.
    std::function<void(const TIOParamsVals&, const TJsonValue*)> Check;
};

template <class T> TCompare Text(const char* key, T TIOParamsVals::*member)
{
    // Both sides are cut at the first NUL on the record side and trimmed at the end. An absent tag
    // requires an empty field.
    return {key, [member](const TIOParamsVals& r, const TJsonValue* v) {
                if (v)
                    EXPECT_EQ(TrimEnd(UpToNul(r.*member)), TrimEnd(v->Text));
                else
                    EXPECT_EQ(r.*member, "");
            }};
}

TCompare Integer(const char* key, int32_t TIOParamsVals::*member, int32_t absent = 0)
{
    // exiftool's token is parsed with stoi. An absent tag must read the given default, for example
    // 1 for Orientation and -1 for Rating.
    return {key, [member, absent](const TIOParamsVals& r, const TJsonValue* v) {
                if (v)
                    EXPECT_EQ(r.*member, std::stoi(v->Text));
                else
                    EXPECT_EQ(r.*member, absent);
            }};
}

// conv turns the record's value into exiftool's.
TCompare Real(const char* key, double TIOParamsVals::*member, std::function<double(double)> conv = {})
{
    // An absent tag must read exactly 0.0. conv is applied to the record's value before the
    // comparison.
    return {key, [member, conv](const TIOParamsVals& r, const TJsonValue* v) {
                if (!v) {
                    EXPECT_EQ(r.*member, 0.0);
                    return;
                }
                if (v->Text == "inf" || v->Text == "undef")
                    return;
                const double value = conv ? conv(r.*member) : r.*member;
                EXPECT_PRED2(Near, value, std::stod(v->Text));
            }};
}

TCompare RealArray(const char* key, double (TIOParamsVals::*get)(int) const, int size)
{
    // Compares size values by index. Indices beyond exiftool's list, or every index when the tag
    // is absent, must read 0.
    return {key, [get, size](const TIOParamsVals& r, const TJsonValue* v) {
                const std::vector<double> want = v ? Numbers(v->Text) : std::vector<double>{};
                for (int i = 0; i < size; ++i)
                    EXPECT_PRED2(Near, (r.*get)(i), i < int(want.size()) ? want[size_t(i)] : 0.0)
                        << "index " << i;
            }};
}

TCompare Wide(const char* key, std::u16string TIOParamsVals::*member)
{
    // The UTF-16 text is converted to UTF-8 and compared exactly, with no trimming; an absent tag
    // must convert to empty.
    return {key, [member](const TIOParamsVals& r, const TJsonValue* v) {
                EXPECT_EQ(Utf16ToUtf8(r.*member), v ? v->Text : std::string());
            }};
}

// Degrees, minutes and seconds against exiftool's degrees.
TCompare Degrees(const char* key, double TIOParamsVals::*d, double TIOParamsVals::*m,
                 double TIOParamsVals::*s)
{
    return {key, [=](const TIOParamsVals& r, const TJsonValue* v) {
                // The record's degrees, minutes and seconds are summed; for example, 43, 30 and 0
                // give 43.5.
                const double degrees = r.*d + r.*m / 60 + r.*s / 3600;
                EXPECT_PRED2(Near, degrees, v ? std::stod(v->Text) : 0.0);
            }};
}

double Resolution(const TIOParamsVals& r, double value)
{
    // With unit 3 the record holds pixels per inch, so dividing by 2.54 gives back the stored
    // per-centimetre value; for example, a record value of 300 gives about 118.11.
    return r.EXIF_RESOLUTIONUNIT == 3 ? value / 2.54 : value;
}

const std::vector<TCompare>& Comparisons()
{
    // Built once on first use; the checks run in this order for each file.
    static const std::vector<TCompare> list = {
        Text("IFD0:ImageDescription", &TIOParamsVals::EXIF_IMAGEDESCRIPTION),
        Text("IFD0:Make", &TIOParamsVals::EXIF_MAKE),
        Text("IFD0:Model", &TIOParamsVals::EXIF_MODEL),
        Integer("IFD0:Orientation", &TIOParamsVals::EXIF_ORIENTATION, 1),
        {"IFD0:XResolution",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             // An absent resolution must read 0 in the record.
             EXPECT_PRED2(Near, Resolution(r, r.EXIF_XRESOLUTION), v ? std::stod(v->Text) : 0.0);
         }},
        {"IFD0:YResolution",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             EXPECT_PRED2(Near, Resolution(r, r.EXIF_YRESOLUTION), v ? std::stod(v->Text) : 0.0);
         }},
        Integer("IFD0:ResolutionUnit", &TIOParamsVals::EXIF_RESOLUTIONUNIT, 2),
        Text("IFD0:Software", &TIOParamsVals::EXIF_SOFTWARE),
        Text("IFD0:ModifyDate", &TIOParamsVals::EXIF_DATETIME),
        Text("IFD0:Artist", &TIOParamsVals::EXIF_ARTIST),
        RealArray("IFD0:WhitePoint", &TIOParamsVals::GetWhitePoint, 2),
        RealArray("IFD0:PrimaryChromaticities", &TIOParamsVals::GetPrimaryChromaticity, 6),
        RealArray("IFD0:YCbCrCoefficients", &TIOParamsVals::GetYCbCrCoefficient, 3),
        Integer("IFD0:YCbCrPositioning", &TIOParamsVals::EXIF_YCBCRPOSITIONING),
        RealArray("IFD0:ReferenceBlackWhite", &TIOParamsVals::GetReferenceBlackWhite, 6),
        Text("IFD0:Copyright", &TIOParamsVals::EXIF_COPYRIGHT),
        Integer("IFD0:Rating", &TIOParamsVals::EXIF_XPRATING, -1),
        Wide("IFD0:XPTitle", &TIOParamsVals::EXIF_XPTITLE),
        Wide("IFD0:XPComment", &TIOParamsVals::EXIF_XPCOMMENT),
        Wide("IFD0:XPAuthor", &TIOParamsVals::EXIF_XPAUTHOR),
        Wide("IFD0:XPKeywords", &TIOParamsVals::EXIF_XPKEYWORDS),
        Wide("IFD0:XPSubject", &TIOParamsVals::EXIF_XPSUBJECT),

        Real("ExifIFD:ExposureTime", &TIOParamsVals::EXIF_EXPOSURETIME),
        Real("ExifIFD:FNumber", &TIOParamsVals::EXIF_FNUMBER),
        Integer("ExifIFD:ExposureProgram", &TIOParamsVals::EXIF_EXPOSUREPROGRAM),
        {"ExifIFD:ISO",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             // Up to two ISO values: "100 200" expects 100 and 200, and any missing value must
             // read 0.
             const std::vector<double> want = v ? Numbers(v->Text) : std::vector<double>{};
             EXPECT_EQ(r.GetIsoSpeedRating(0), want.size() > 0 ? int(want[0]) : 0);
             EXPECT_EQ(r.GetIsoSpeedRating(1), want.size() > 1 ? int(want[1]) : 0);
         }},
        Text("ExifIFD:ExifVersion", &TIOParamsVals::EXIF_EXIFVERSION),
        Text("ExifIFD:DateTimeOriginal", &TIOParamsVals::EXIF_DATETIMEORIGINAL),
        Text("ExifIFD:CreateDate", &TIOParamsVals::EXIF_DATETIMEDIGITIZED),
        Real("ExifIFD:CompressedBitsPerPixel", &TIOParamsVals::EXIF_COMPRESSEDBITSPERPIXEL),
        Real("ExifIFD:ShutterSpeedValue", &TIOParamsVals::EXIF_SHUTTERSPEEDVALUE,
             [](double v) { return std::pow(2.0, -v); }),
        Real("ExifIFD:ApertureValue", &TIOParamsVals::EXIF_APERTUREVALUE,
             [](double v) { return std::pow(2.0, v / 2); }),
        Real("ExifIFD:BrightnessValue", &TIOParamsVals::EXIF_BRIGHTNESSVALUE),
        Real("ExifIFD:ExposureCompensation", &TIOParamsVals::EXIF_EXPOSUREBIASVALUE),
        Real("ExifIFD:MaxApertureValue", &TIOParamsVals::EXIF_MAXAPERTUREVALUE,
             [](double v) { return std::pow(2.0, v / 2); }),
        Real("ExifIFD:SubjectDistance", &TIOParamsVals::EXIF_SUBJECTDISTANCE),
        Integer("ExifIFD:MeteringMode", &TIOParamsVals::EXIF_METERINGMODE),
        Integer("ExifIFD:LightSource", &TIOParamsVals::EXIF_LIGHTSOURCE),
        Integer("ExifIFD:Flash", &TIOParamsVals::EXIF_FLASH),
        Real("ExifIFD:FocalLength", &TIOParamsVals::EXIF_FOCALLENGTH),
        Text("ExifIFD:SubSecTime", &TIOParamsVals::EXIF_SUBSECTIME),
        Text("ExifIFD:SubSecTimeOriginal", &TIOParamsVals::EXIF_SUBSECTIMEORIGINAL),
        Text("ExifIFD:SubSecTimeDigitized", &TIOParamsVals::EXIF_SUBSECTIMEDIGITIZED),
        Text("ExifIFD:FlashpixVersion", &TIOParamsVals::EXIF_FLASHPIXVERSION),
        Integer("ExifIFD:ColorSpace", &TIOParamsVals::EXIF_COLORSPACE),
        Integer("ExifIFD:ExifImageWidth", &TIOParamsVals::EXIF_EXIFIMAGEWIDTH),
        Integer("ExifIFD:ExifImageHeight", &TIOParamsVals::EXIF_EXIFIMAGEHEIGHT),
        Text("ExifIFD:RelatedSoundFile", &TIOParamsVals::EXIF_RELATEDSOUNDFILE),
        Real("ExifIFD:FocalPlaneXResolution", &TIOParamsVals::EXIF_FOCALPLANEXRESOLUTION),
        Real("ExifIFD:FocalPlaneYResolution", &TIOParamsVals::EXIF_FOCALPLANEYRESOLUTION),
        Integer("ExifIFD:FocalPlaneResolutionUnit", &TIOParamsVals::EXIF_FOCALPLANERESOLUTIONUNIT),
        Real("ExifIFD:ExposureIndex", &TIOParamsVals::EXIF_EXPOSUREINDEX),
        Integer("ExifIFD:SensingMethod", &TIOParamsVals::EXIF_SENSINGMETHOD),
        Integer("ExifIFD:FileSource", &TIOParamsVals::EXIF_FILESOURCE),
        Integer("ExifIFD:SceneType", &TIOParamsVals::EXIF_SCENETYPE),
        {"ExifIFD:UserComment",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             if (!v) {
                 EXPECT_EQ(r.EXIF_USERCOMMENT, "");
                 return;
             }
             // UserComment is compared only when its character code is ASCII or empty; for other
             // codes only the absent case is checked.
             const std::string code = UpToNul(r.EXIF_USERCOMMENTCODE);
             if (code == "ASCII" || code.empty()) {
                 EXPECT_EQ(TrimEnd(r.EXIF_USERCOMMENT), TrimEnd(v->Text));
             }
         }},
        Integer("ExifIFD:ExposureMode", &TIOParamsVals::EXIF_EXPOSUREMODE),
        Integer("ExifIFD:WhiteBalance", &TIOParamsVals::EXIF_WHITEBALANCE),
        Real("ExifIFD:DigitalZoomRatio", &TIOParamsVals::EXIF_DIGITALZOOMRATIO),
        Integer("ExifIFD:FocalLengthIn35mmFormat", &TIOParamsVals::EXIF_FOCALLENGTHIN35MMFILM),
        Integer("ExifIFD:SceneCaptureType", &TIOParamsVals::EXIF_SCENECAPTURETYPE),
        Integer("ExifIFD:GainControl", &TIOParamsVals::EXIF_GAINCONTROL),
        Integer("ExifIFD:Contrast", &TIOParamsVals::EXIF_CONTRAST),
        Integer("ExifIFD:Saturation", &TIOParamsVals::EXIF_SATURATION),
        Integer("ExifIFD:Sharpness", &TIOParamsVals::EXIF_SHARPNESS),
        Integer("ExifIFD:SubjectDistanceRange", &TIOParamsVals::EXIF_SUBJECTDISTANCERANGE),
        Text("ExifIFD:ImageUniqueID", &TIOParamsVals::EXIF_IMAGEUNIQUEID),

        {"GPS:GPSVersionID",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             std::string want = v ? v->Text : std::string();
             std::replace(want.begin(), want.end(), ' ', '.');
             EXPECT_EQ(r.EXIF_GPSVERSIONID, want);
         }},
        Text("GPS:GPSLatitudeRef", &TIOParamsVals::EXIF_GPSLATITUDEREF),
        Degrees("GPS:GPSLatitude", &TIOParamsVals::EXIF_GPSLATITUDEDEGREES,
                &TIOParamsVals::EXIF_GPSLATITUDEMINUTES, &TIOParamsVals::EXIF_GPSLATITUDESECONDS),
        Text("GPS:GPSLongitudeRef", &TIOParamsVals::EXIF_GPSLONGITUDEREF),
        Degrees("GPS:GPSLongitude", &TIOParamsVals::EXIF_GPSLONGITUDEDEGREES,
                &TIOParamsVals::EXIF_GPSLONGITUDEMINUTES, &TIOParamsVals::EXIF_GPSLONGITUDESECONDS),
        {"GPS:GPSAltitudeRef",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             // An absent altitude reference must read "0".
             EXPECT_EQ(r.EXIF_GPSALTITUDEREF, v ? v->Text : "0");
         }},
        Real("GPS:GPSAltitude", &TIOParamsVals::EXIF_GPSALTITUDE),
        {"GPS:GPSTimeStamp",
         [](const TIOParamsVals& r, const TJsonValue* v) {
             // Both sides are turned into seconds: 12:34:56.5 gives 43200 + 2040 + 56.5 = 45296.5,
             // compared within 0.01.
             const double seconds =
                 r.EXIF_GPSTIMESTAMPHOUR * 3600 + r.EXIF_GPSTIMESTAMPMINUTE * 60 + r.EXIF_GPSTIMESTAMPSECOND;
             double want = 0;
             if (v) {
                 std::string t = v->Text;
                 // Replacing colons with blanks lets Numbers split hours, minutes and seconds.
                 std::replace(t.begin(), t.end(), ':', ' ');
                 const std::vector<double> hms = Numbers(t);
                 // This assertion leaves only this check, not the whole file's comparisons.
                 ASSERT_EQ(hms.size(), 3u);
                 want = hms[0] * 3600 + hms[1] * 60 + hms[2];
             }
             EXPECT_NEAR(seconds, want, 0.01);
         }},
        Text("GPS:GPSSatellites", &TIOParamsVals::EXIF_GPSSATELLITES),
        Text("GPS:GPSStatus", &TIOParamsVals::EXIF_GPSSTATUS),
        Text("GPS:GPSMeasureMode", &TIOParamsVals::EXIF_GPSMEASUREMODE),
        Real("GPS:GPSDOP", &TIOParamsVals::EXIF_GPSDOP),
        Text("GPS:GPSSpeedRef", &TIOParamsVals::EXIF_GPSSPEEDREF),
        Real("GPS:GPSSpeed", &TIOParamsVals::EXIF_GPSSPEED),
        Text("GPS:GPSTrackRef", &TIOParamsVals::EXIF_GPSTRACKREF),
        Real("GPS:GPSTrack", &TIOParamsVals::EXIF_GPSTRACK),
        Text("GPS:GPSImgDirectionRef", &TIOParamsVals::EXIF_GPSIMGDIRECTIONREF),
        Real("GPS:GPSImgDirection", &TIOParamsVals::EXIF_GPSIMGDIRECTION),
        Text("GPS:GPSMapDatum", &TIOParamsVals::EXIF_GPSMAPDATUM),
        Text("GPS:GPSDestLatitudeRef", &TIOParamsVals::EXIF_GPSDESTLATITUDEREF),
        Degrees("GPS:GPSDestLatitude", &TIOParamsVals::EXIF_GPSDESTLATITUDEDEGREES,
                &TIOParamsVals::EXIF_GPSDESTLATITUDEMINUTES, &TIOParamsVals::EXIF_GPSDESTLATITUDESECONDS),
        Text("GPS:GPSDestLongitudeRef", &TIOParamsVals::EXIF_GPSDESTLONGITUDEREF),
        Degrees("GPS:GPSDestLongitude", &TIOParamsVals::EXIF_GPSDESTLONGITUDEDEGREES,
                &TIOParamsVals::EXIF_GPSDESTLONGITUDEMINUTES, &TIOParamsVals::EXIF_GPSDESTLONGITUDESECONDS),
        Text("GPS:GPSDestBearingRef", &TIOParamsVals::EXIF_GPSDESTBEARINGREF),
        Real("GPS:GPSDestBearing", &TIOParamsVals::EXIF_GPSDESTBEARING),
        Text("GPS:GPSDestDistanceRef", &TIOParamsVals::EXIF_GPSDESTDISTANCEREF),
        Real("GPS:GPSDestDistance", &TIOParamsVals::EXIF_GPSDESTDISTANCE),
        Text("GPS:GPSDateStamp", &TIOParamsVals::EXIF_GPSDATESTAMP),
    };
    return list;
}

// The TIFF block of a JPEG's first Exif APP1, or the whole file when it is a TIFF; empty when none.
std::vector<uint8_t> TiffBlock(const std::vector<uint8_t>& file)
{
    // A file starting with "II" or "MM" is taken as a whole TIFF. Any other file is walked as JPEG
    // segments from offset 2.
    if (file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M')))
        return file;
    size_t i = 2;
    while (i + 4 <= file.size() && file[i] == 0xFF) {
        const uint8_t marker = file[i + 1];
        // The big-endian length counts its own two bytes but not the marker.
        const size_t length = size_t(file[i + 2]) << 8 | file[i + 3];
        // The walk stops at the start of scan, at a length below 2, or at a segment that runs past
        // the end.
        if (marker == 0xDA || length < 2 || i + 2 + length > file.size())
            break;
        const uint8_t* payload = file.data() + i + 4;
        // Only an APP1 whose payload starts with "Exif\0\0" counts. The block is the rest of the
        // payload, length - 2 - 6 bytes.
        if (marker == 0xE1 && length >= 8 && std::equal(payload, payload + 6, "Exif\0\0"))
            return std::vector<uint8_t>(payload + 6, payload + length - 2);
        i += 2 + length;
    }
    return {};
}

class TiffReaderCorpusTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both the corpus and exiftool are required; either one missing skips the test.
        if (!fs::is_directory(testsupport::CorpusDir()))
            GTEST_SKIP() << "corpus not available";
        if (!testsupport::HaveProgram("exiftool"))
            GTEST_SKIP() << "exiftool not installed";
    }

    // Reads each file's block and compares it with exiftool's reading of the file.
    void CompareAll(const std::vector<fs::path>& files, const char* what)
    {
        // One exiftool run covers all files. It is limited to the IFD0, ExifIFD and GPS groups,
        // and -G1 gives keys such as "IFD0:Make" that match Comparisons.
        std::vector<std::string> args{"exiftool", "-j", "-n", "-G1", "-IFD0:all", "-ExifIFD:all", "-GPS:all"};
        for (const fs::path& f : files)
            args.push_back(f.string());
        std::string json;
        testsupport::RunProgram(args, &json);
        std::map<std::string, TJsonObject> byFile;
        // Objects are indexed by SourceFile, which exiftool prints as the path it was given, so
        // the lookup below uses the same f.string().
        for (TJsonObject& o : ParseExiftoolJson(json))
            byFile[o["SourceFile"].Text] = std::move(o);

        int compared = 0;
        for (const fs::path& f : files) {
            const std::vector<uint8_t> block = TiffBlock(testsupport::ReadFileBytes(f));
            // Files without a TIFF block are skipped and not counted.
            if (block.empty())
                continue;
            SCOPED_TRACE(std::string(what) + " " + f.filename().string());
            const auto found = byFile.find(f.string());
            ASSERT_NE(found, byFile.end());
            TIOParamsVals rec;
            // The read's result is not checked; every field is compared either way.
            ReadTiffStream(block, rec);
            for (const TCompare& c : Comparisons()) {
                SCOPED_TRACE(c.Key);
                const auto v = found->second.find(c.Key);
                c.Check(rec, v == found->second.end() ? nullptr : &v->second);
            }
            ++compared;
        }
        // At least one file must be compared, so an empty corpus or a mismatched path cannot pass
        // silently.
        EXPECT_GT(compared, 0);
    }

    // Holds the copies that exiftool rewrites, leaving the corpus untouched.
    testsupport::TempDir temp_;
};

std::vector<fs::path> CorpusImages()
{
    std::vector<fs::path> files;
    // Only .jpg, .tiff and .tif files are taken, matched case-sensitively, and sorted so the order
    // is stable.
    for (const auto& e : fs::directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = e.path().extension().string();
        if (ext == ".jpg" || ext == ".tiff" || ext == ".tif")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(TiffReaderCorpusTest, CorpusFilesAgreeWithExiftool)
{
    CompareAll(CorpusImages(), "as stored");
}

// exiftool rebuilds each JPEG's Exif in the other byte order (and in the same one), maker notes
// included.
TEST_F(TiffReaderCorpusTest, RebuiltInBothByteOrdersAgreeWithExiftool)
{
    for (const char* order : {"MM", "II"}) {
        // Each byte order gets its own subdirectory of copies.
        const fs::path dir = temp_.path() / order;
        fs::create_directories(dir);
        std::vector<fs::path> files;
        for (const fs::path& f : CorpusImages()) {
            // Only JPEGs that have an Exif block are copied.
            if (f.extension() != ".jpg" || TiffBlock(testsupport::ReadFileBytes(f)).empty())
                continue;
            fs::copy_file(f, dir / f.filename());
            files.push_back(dir / f.filename());
        }
        // Deletes all Exif, copies it back from the file itself with the chosen byte order, and
        // overwrites the copies in place.
        std::vector<std::string> args{"exiftool",   "-q",
                                      "-q",         "-overwrite_original",
                                      "-exif:all=", "-tagsfromfile",
                                      "@",          "-exif:all",
                                      "-unsafe",    std::string("-ExifByteOrder=") + order};
        for (const fs::path& f : files)
            args.push_back(f.string());
        testsupport::RunProgram(args);
        // Both orders are compared with exiftool's reading of the rebuilt copies, not of the
        // originals.
        CompareAll(files, order);
    }
}

// Blocks that exiftool writes with values of every kind the reader turns: negative rationals, XP
// texts, GPS destination fields, chromaticities, two ISO values.
TEST_F(TiffReaderCorpusTest, WrittenByExiftoolInBothByteOrders)
{
    // The test fails at once if the corpus file cannot be copied.
    const fs::path source = testsupport::CopyCorpusFile("Canon_40D.jpg", temp_.path());
    ASSERT_FALSE(source.empty());
    std::vector<fs::path> files;
    for (const char* order : {"MM", "II"}) {
        const fs::path f = temp_.path() / (std::string("written_") + order + ".jpg");
        fs::copy_file(source, f);
        // The Exif is first rebuilt in the chosen order; the second run then writes the values
        // below into it.
        testsupport::RunProgram({"exiftool", "-q", "-q", "-overwrite_original", "-exif:all=", "-tagsfromfile",
                                 "@", "-exif:all", "-unsafe", std::string("-ExifByteOrder=") + order,
                                 f.string()});
        testsupport::RunProgram({"exiftool",
                                 "-q",
                                 "-q",
                                 "-overwrite_original",
                                 "-Artist=Jo Smith",
                                 "-Copyright=(c) 2024",
                                 "-ImageDescription=Harbour at dawn",
                                 "-XPTitle=Titel \xC3\xA4\xC3\xB6",
                                 "-XPKeywords=one;two",
                                 "-XPAuthor=A",
                                 "-Rating=3",
                                 "-BrightnessValue=-1.25",
                                 "-ExposureCompensation=-2/3",
                                 "-SubjectDistance=12.5",
                                 "-ISO=100 200",
                                 "-UserComment=Hello there",
                                 "-WhitePoint=0.3127 0.329",
                                 "-PrimaryChromaticities=0.64 0.33 0.3 0.6 0.15 0.06",
                                 "-YCbCrCoefficients=0.299 0.587 0.114",
                                 "-ImageUniqueID=0123456789abcdef",
                                 "-GPSVersionID=2.3.0.0",
                                 "-GPSLatitude=43.5",
                                 "-GPSLatitudeRef=S",
                                 "-GPSLongitude=11.25",
                                 "-GPSLongitudeRef=W",
                                 "-GPSAltitude=123.4",
                                 "-GPSAltitudeRef=1",
                                 "-GPSTimeStamp=12:34:56.5",
                                 "-GPSDateStamp=2024:05:06",
                                 "-GPSDestLatitude=10.5",
                                 "-GPSDestLatitudeRef=N",
                                 "-GPSDestBearing=270.5",
                                 "-GPSDestBearingRef=T",
                                 "-GPSMapDatum=WGS-84",
                                 "-GPSSpeed=12.25",
                                 "-GPSSpeedRef=K",
                                 "-FocalLengthIn35mmFormat=35",
                                 "-GainControl=2",
                                 "-SubjectDistanceRange=3",
                                 f.string()});
        files.push_back(f);
    }
    CompareAll(files, "written");

    // Check that the writes took: the values above are really there to compare.
    TIOParamsVals rec;
    // files[0] is the copy rebuilt in MM order.
    ReadTiffStream(TiffBlock(testsupport::ReadFileBytes(files[0])), rec);
    EXPECT_EQ(rec.TIFF_BYTEORDER, 0);
    EXPECT_EQ(rec.EXIF_ARTIST, "Jo Smith");
    EXPECT_DOUBLE_EQ(rec.EXIF_BRIGHTNESSVALUE, -1.25);
    // The reference is written with count 2, so it reads with its NUL.
    EXPECT_EQ(rec.EXIF_GPSLATITUDEREF, std::string("S\0", 2));
    // The second of the two ISO values written as "100 200".
    EXPECT_EQ(rec.GetIsoSpeedRating(1), 200);
}

// The maker-note block of the Canon files reads the values exiftool decodes from the same note. In
// copies whose Exif exiftool rebuilt big-endian the Canon note stays little-endian; a note is read in
// its Exif block's order, so there it is no directory: no block, but the note's bytes are kept.
TEST_F(TiffReaderCorpusTest, CanonMakerNoteBlockAgreesWithExiftool)
{
    std::vector<fs::path> files, rebuilt;
    for (const char* name : {"Canon_DIGITAL_IXUS_400.jpg", "Canon_PowerShot_S40.jpg"}) {
        files.push_back(testsupport::CorpusDir() / name);
        fs::copy_file(files.back(), temp_.path() / name);
        rebuilt.push_back(temp_.path() / name);
    }
    std::vector<std::string> rebuild{
        "exiftool", "-q",        "-q",      "-overwrite_original", "-exif:all=", "-tagsfromfile",
        "@",        "-exif:all", "-unsafe", "-ExifByteOrder=MM"};
    for (const fs::path& f : rebuilt)
        rebuild.push_back(f.string());
    // One exiftool run rebuilds both copies' Exif big-endian.
    testsupport::RunProgram(rebuild);
    for (const fs::path& f : rebuilt) {
        SCOPED_TRACE(f.string());
        const std::vector<uint8_t> original =
            TiffBlock(testsupport::ReadFileBytes(testsupport::CorpusDir() / f.filename()));
        TIOParamsVals before, after;
        ReadTiffStream(original, before);
        ReadTiffStream(TiffBlock(testsupport::ReadFileBytes(f)), after);
        // The rebuilt copy reads with the same byte order value as the MM copy in the previous
        // test.
        EXPECT_EQ(after.TIFF_BYTEORDER, 0);
        EXPECT_TRUE(after.EXIF_MAKERNOTE.Block.empty());
        // exiftool moves the note's values, so only its directory's head is the same.
        ASSERT_GE(after.RawTags().MakerNote.size(), 2u);
        ASSERT_GE(before.RawTags().MakerNote.size(), 2u);
        // The first two bytes of the note's raw directory, its head, must match the original's.
        EXPECT_EQ(after.RawTags().MakerNote[0], before.RawTags().MakerNote[0]);
        EXPECT_EQ(after.RawTags().MakerNote[1], before.RawTags().MakerNote[1]);
    }

    // A separate run reads only the Canon maker-note group of the original corpus files.
    std::vector<std::string> args{"exiftool", "-j", "-n", "-G1", "-Canon:all"};
    for (const fs::path& f : files)
        args.push_back(f.string());
    std::string json;
    testsupport::RunProgram(args, &json);
    std::map<std::string, TJsonObject> byFile;
    for (TJsonObject& o : ParseExiftoolJson(json))
        byFile[o["SourceFile"].Text] = std::move(o);

    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        TIOParamsVals rec;
        ReadTiffStream(TiffBlock(testsupport::ReadFileBytes(f)), rec);
        const TTagsHandler& note = rec.EXIF_MAKERNOTE;
        ASSERT_FALSE(note.Block.empty());
        // Indexed with operator[], so a missing file gives an empty object whose keys read as
        // empty text.
        TJsonObject& want = byFile[f.string()];
        EXPECT_EQ(note.ReadText(6), want["Canon:CanonImageType"].Text);
        EXPECT_EQ(note.ReadText(7), want["Canon:CanonFirmwareVersion"].Text);
        // The record's integer is compared as unsigned against exiftool's number for tag 0x10.
        EXPECT_EQ(uint32_t(note.ReadInteger(0x10)), std::stoul(want["Canon:CanonModelID"].Text));
        // Camera settings (tag 1) by index.
        EXPECT_EQ(note.ReadIntegerAt(1, 1), std::stoi(want["Canon:MacroMode"].Text));
        EXPECT_EQ(note.ReadIntegerAt(1, 3), std::stoi(want["Canon:Quality"].Text));
        EXPECT_EQ(note.ReadIntegerAt(1, 7), std::stoi(want["Canon:FocusMode"].Text));
        EXPECT_EQ(note.ReadIntegerAt(1, 25), std::stoi(want["Canon:FocalUnits"].Text));
    }
}

} // namespace
