// What the writer stores, as the independent readers see it: a block of a record with values of every
// kind (texts, wide texts, SHORT/LONG, RATIONAL/SRATIONAL, UNDEFINED, BYTE, kept raw entries of the
// Exif, GPS and interoperability directories) inside a JPEG, read by `exiftool -j -n` and `exiv2 -pv`.
#include "TestSupport.h"
#include "TiffFixture.h"
#include "metadata/IOParams.h"
#include "metadata/TiffWriter.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace tifffixture;

namespace {

// The directory the whole TIFF save writes from the record alone (fields, raw entries, maker note).
std::vector<uint8_t> NewStream(const TIOParamsVals& r)
{
    TTiffOutStream stream;
    TProgressRec progress;
    // WriteTiffStream appends the bytes to the stream's Data, which is moved out so the caller
    // owns the buffer.
    WriteTiffStream(stream, false, nullptr, progress, r);
    return std::move(stream.Data);
}

void Fill(TIOParamsVals& r)
{
    // Fills values of every kind the oracle table checks. Each value set here has a row below
    // giving what exiftool and exiv2 should read back.
    r.EXIF_HASEXIF = true;
    r.EXIF_MAKE = "Quillon Cam";
    r.EXIF_ARTIST = "A. Person";
    r.SetExifOrientation(6);
    r.SetExifXResolution(72);
    r.SetExifYResolution(72);
    // "Titel é" has 7 UTF-16 units; with the terminator that makes 2 × 8 = 16 bytes, the count the
    // exiv2 row expects.
    r.EXIF_XPTITLE = u"Titel \u00e9";
    r.EXIF_XPRATING = 4;
    // The table expects the writer's rationals over 1000000 here: 0.004 becomes 4000/1000000 and
    // 2.8 becomes 2800000/1000000.
    r.EXIF_EXPOSURETIME = 0.004;
    r.EXIF_FNUMBER = 2.8;
    // Negative values must come back as SRATIONAL, e.g. -3.5 as -3500000/1000000.
    r.EXIF_SHUTTERSPEEDVALUE = -3.5;
    r.EXIF_BRIGHTNESSVALUE = -1.25;
    r.EXIF_EXPOSUREBIASVALUE = -0.5;
    r.SetIsoSpeedRating(0, 200);
    r.EXIF_EXIFVERSION = "0230";
    r.EXIF_DATETIMEORIGINAL = "2024:05:06 07:08:09";
    // 70000 is above 65535, the SHORT maximum, so the table expects LONG here, while the height
    // 480 is expected as SHORT.
    r.EXIF_EXIFIMAGEWIDTH = 70000;
    r.EXIF_EXIFIMAGEHEIGHT = 480;
    // exiv2 is expected to report 13 bytes: the 8-byte character-code prefix plus the 5 of
    // "Hello".
    r.EXIF_USERCOMMENT = "Hello";
    r.EXIF_FILESOURCE = 3;
    r.EXIF_CONTRAST = 1;
    r.EXIF_DIGITALZOOMRATIO = 1.5;
    // The dotted text is expected back as four BYTEs, 2 3 0 0.
    r.EXIF_GPSVERSIONID = "2.3.0.0";
    r.EXIF_GPSLATITUDEREF = "N";
    // Degrees, minutes and seconds are expected as three rationals; exiftool's -n value is 48 +
    // 8/60 + 30/3600 = 48.1416666666667.
    r.EXIF_GPSLATITUDEDEGREES = 48;
    r.EXIF_GPSLATITUDEMINUTES = 8;
    r.EXIF_GPSLATITUDESECONDS = 30;
    r.EXIF_GPSALTITUDEREF = "0";
    // The table expects 300050000/100000 here, not the /1000000 denominator of the Exif rationals.
    r.EXIF_GPSALTITUDE = 3000.5;
    r.EXIF_GPSMAPDATUM = "WGS-84";
    // Raw entries are expected to pass through unchanged. This ASCII entry of 7 bytes should read
    // back as SerialNumber "SN1234", and the interoperability one as InteropIndex "R98".
    r.RawTags().Exif.push_back({42033, 2, 7, {'S', 'N', '1', '2', '3', '4', 0}, TByteOrder::LittleEndian});
    r.RawTags().Interop.push_back({1, 2, 4, {'R', '9', '8', 0}, TByteOrder::LittleEndian});
    // These 11 bytes are an 8-byte character-code prefix and "GPS", which the readers should list
    // as GPSProcessingMethod.
    r.RawTags().Gps.push_back(
        {27, 7, 11, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'G', 'P', 'S'}, TByteOrder::BigEndian});
}

// "Group:Tag": value of exiftool's JSON, one per line; strings without their quotes.
std::map<std::string, std::string> ExiftoolJson(const std::string& file)
{
    std::string out;
    testsupport::RunProgram({"exiftool", "-j", "-n", "-G1", file}, &out);
    std::map<std::string, std::string> tags;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // For a line such as `"IFD0:Make": "Quillon Cam",` the key lies between the first quote
        // and `": `. Lines without both, such as braces, are skipped.
        const size_t q = line.find('"'), colon = line.find("\": ");
        if (q == std::string::npos || colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 3);
        // The trailing comma and then the surrounding quotes are stripped, leaving Quillon Cam.
        // Numbers carry no quotes and stay as printed.
        if (!value.empty() && value.back() == ',')
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        tags[line.substr(q + 1, colon - q - 1)] = value;
    }
    return tags;
}

// Tag name: "type count value" of exiv2's -pv listing.
std::map<std::string, std::string> Exiv2Values(const std::string& file)
{
    std::string out;
    testsupport::RunProgram({"exiv2", "-pv", file}, &out);
    std::map<std::string, std::string> tags;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string tagHex, group, name, type, count;
        // A -pv line holds tag number, group, name, type and count before the value. Lines with
        // fewer than five fields are skipped.
        if (!(fields >> tagHex >> group >> name >> type >> count))
            continue;
        std::string value;
        std::getline(fields, value);
        value.erase(0, value.find_first_not_of(' '));
        // The key is e.g. "Image.Make" and the value "Ascii 12 Quillon Cam", matching the form of
        // the Exiv2Value column.
        tags[group + "." + name] = type + " " + count + " " + value;
    }
    return tags;
}

} // namespace

TEST(TiffWriterOracleTest, ExiftoolAndExiv2ReadTheWrittenValues)
{
    // The test runs when at least one reader is installed. Each reader present is checked on its
    // own.
    const bool exiftool = testsupport::HaveProgram("exiftool"), exiv2 = testsupport::HaveProgram("exiv2");
    if (!exiftool && !exiv2)
        GTEST_SKIP() << "neither exiftool nor exiv2 installed";
    TIOParamsVals r;
    Fill(r);
    testsupport::TempDir dir;
    const std::string file = (dir / "written.jpg").string();
    // Both readers read the same file, so a difference between them lies in the reader, not in the
    // bytes.
    testsupport::WriteFileBytes(file, ExifJpeg(NewStream(r)));

    // Each row names one tag in both readers' terms together with the value each should report.
    const struct
    {
        const char* Exiftool;
        const char* ExiftoolValue;
        const char* Exiv2;
        const char* Exiv2Value;
    } rows[] = {
        {"IFD0:Make", "Quillon Cam", "Image.Make", "Ascii 12 Quillon Cam"},
        {"IFD0:Artist", "A. Person", "Image.Artist", "Ascii 10 A. Person"},
        {"IFD0:Orientation", "6", "Image.Orientation", "Short 1 6"},
        {"IFD0:XResolution", "72", "Image.XResolution", "Rational 1 72/1"},
        {"IFD0:ResolutionUnit", "2", "Image.ResolutionUnit", "Short 1 2"},
        // exiv2 -pv lists the UTF-16LE bytes.
        {"IFD0:XPTitle", "Titel \u00e9", "Image.XPTitle",
         "Byte 16 84 0 105 0 116 0 101 0 108 0 32 0 233 0 0 0"},
        {"IFD0:Rating", "4", "Image.Rating", "Short 1 4"},
        {"ExifIFD:ExposureTime", "0.004", "Photo.ExposureTime", "Rational 1 4000/1000000"},
        {"ExifIFD:FNumber", "2.8", "Photo.FNumber", "Rational 1 2800000/1000000"},
        // exiftool gives the shutter speed in seconds even with -n: 2^3.5.
        {"ExifIFD:ShutterSpeedValue", "11.3137084989848", "Photo.ShutterSpeedValue",
         "SRational 1 -3500000/1000000"},
        {"ExifIFD:BrightnessValue", "-1.25", "Photo.BrightnessValue", "SRational 1 -1250000/1000000"},
        {"ExifIFD:ExposureCompensation", "-0.5", "Photo.ExposureBiasValue", "SRational 1 -500000/1000000"},
        {"ExifIFD:ISO", "200", "Photo.ISOSpeedRatings", "Short 1 200"},
        {"ExifIFD:ExifVersion", "0230", "Photo.ExifVersion", "Undefined 4 48 50 51 48"},
        {"ExifIFD:DateTimeOriginal", "2024:05:06 07:08:09", "Photo.DateTimeOriginal",
         "Ascii 20 2024:05:06 07:08:09"},
        {"ExifIFD:ExifImageWidth", "70000", "Photo.PixelXDimension", "Long 1 70000"},
        {"ExifIFD:ExifImageHeight", "480", "Photo.PixelYDimension", "Short 1 480"},
        {"ExifIFD:UserComment", "Hello", "Photo.UserComment", "Undefined 13 charset=Ascii Hello"},
        {"ExifIFD:FileSource", "3", "Photo.FileSource", "Undefined 1 3"},
        {"ExifIFD:Contrast", "1", "Photo.Contrast", "Short 1 1"},
        {"ExifIFD:DigitalZoomRatio", "1.5", "Photo.DigitalZoomRatio", "Rational 1 1500000/1000000"},
        {"ExifIFD:SerialNumber", "SN1234", "Photo.BodySerialNumber", "Ascii 7 SN1234"},
        {"InteropIFD:InteropIndex", "R98", "Iop.InteroperabilityIndex", "Ascii 4 R98"},
        {"GPS:GPSVersionID", "2 3 0 0", "GPSInfo.GPSVersionID", "Byte 4 2 3 0 0"},
        {"GPS:GPSLatitudeRef", "N", "GPSInfo.GPSLatitudeRef", "Ascii 2 N"},
        {"GPS:GPSLatitude", "48.1416666666667", "GPSInfo.GPSLatitude",
         "Rational 3 48000000/1000000 8000000/1000000 30000000/1000000"},
        {"GPS:GPSAltitude", "3000.5", "GPSInfo.GPSAltitude", "Rational 1 300050000/100000"},
        {"GPS:GPSAltitudeRef", "0", "GPSInfo.GPSAltitudeRef", "Byte 1 0"},
        {"GPS:GPSMapDatum", "WGS-84", "GPSInfo.GPSMapDatum", "Ascii 7 WGS-84"},
        {"GPS:GPSProcessingMethod", "GPS", "GPSInfo.GPSProcessingMethod", "Undefined 11 charset=Ascii GPS"},
    };
    if (exiftool) {
        const auto tags = ExiftoolJson(file);
        for (const auto& row : rows) {
            const auto it = tags.find(row.Exiftool);
            // A missing tag is compared as "absent", so it fails with a readable message instead
            // of reading past the map's end.
            EXPECT_EQ(it == tags.end() ? "absent" : it->second, row.ExiftoolValue) << row.Exiftool;
        }
    }
    if (exiv2) {
        const auto tags = Exiv2Values(file);
        for (const auto& row : rows) {
            const auto it = tags.find(row.Exiv2);
            EXPECT_EQ(it == tags.end() ? "absent" : it->second, row.Exiv2Value) << row.Exiv2;
        }
    }
}
