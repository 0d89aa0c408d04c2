// The Exif panel's field tables: the 108 Exif, GPS and Windows XP fields in the order the panel shows
// them, with the grid editor of each value cell. Constant data with name lookups, free of widgets, so
// that the preferences, the search and the data module read the same rows as the panel.
#pragma once

#include "base/EditorKind.h"

#include <QString>
#include <array>

// One row of the Exif panel's field tables. Every string is a literal, so the pointers stay valid
// for the whole run and the tables can be constexpr. FindField matches Name exactly and
// case-sensitively, through QLatin1StringView, so names must be plain Latin-1. TagHex cannot serve
// as a key: "0132", for instance, belongs to both Date and Time. Rows are therefore found by Name,
// and FieldTagHex turns a name back into its tag.
struct TTagStructG
{
    // Four hex digits; one tag may be split over several rows (date and time, degrees, minutes, seconds).
    const char* TagHex;
    // Key of language texts, hidden fields, backups and templates: never rename, compared case-sensitively.
    const char* Name;
    // English caption, the source of the English field-name texts; the panel shows the language text.
    const char* Caption;
    // The grid editor of the field's value cell, as KindOfField returns it. A name found in none
    // of the tables, such as a heading key, gets edNormal. So a row left out of the tables falls
    // back to the plain editor and raises no error.
    TEditorKind Kind;
};

// The image fields, 17 rows in the order the panel shows them. The array size must follow the row
// count whenever a row is added or removed. More initializers than the size do not compile, and
// fewer leave trailing rows with null strings that FindField would still visit. The three tables
// hold 17 + 53 + 38 = 108 rows, the total the panel expects.
inline constexpr std::array<TTagStructG, 17> ExifImageFields{{
    {"010E", "Imagedescription", "Image description", TEditorKind::edNormal},
    {"010F", "Make", "Make", TEditorKind::edNormal},
    {"0110", "Model", "Model", TEditorKind::edNormal},
    {"0112", "Orientation", "Orientation", TEditorKind::edCustom},
    {"011A", "XResolution", "X resolution", TEditorKind::edFloat},
    {"011B", "YResolution", "Y resolution", TEditorKind::edFloat},
    {"0128", "Resolutionunit", "Resolution unit", TEditorKind::edCustom},
    {"0131", "Software", "Software", TEditorKind::edNormal},
    {"0132", "Date", "Date", TEditorKind::edDateEdit},
    {"0132", "Time", "Time", TEditorKind::edTimeEdit},
    {"013B", "Artist", "Artist", TEditorKind::edNormal},
    {"013E", "Whitepoint", "White point", TEditorKind::edNormal},
    {"013F", "Primarychromaticities", "Primary chromaticities", TEditorKind::edNormal},
    {"0211", "YCbCrcoefficients", "YCbCr coefficients", TEditorKind::edNormal},
    {"0213", "YCbCrpositioning", "YCbCr positioning", TEditorKind::edNumeric},
    {"0214", "Referenceblackwhite", "Reference black white", TEditorKind::edNormal},
    {"8298", "Copyright", "Copyright", TEditorKind::edNormal},
}};

// The camera fields, 53 rows. FindField searches this table first, then the image fields, then the
// GPS fields. Rows follow display order, not tag order: the Windows XP tags 9C9B–9C9F come last,
// after the A4xx tags. Several tags are split over rows. 9003 and 9004 each give a date row and a
// time row. 9286 gives UserComment with an edCustom editor and UserCommentCode with a plain one.
inline constexpr std::array<TTagStructG, 53> ExifCameraFields{{
    {"829A", "ExposureTime", "Exposure time", TEditorKind::edComboList},
    {"829D", "FNumber", "F number", TEditorKind::edComboEdit},
    {"8822", "ExposureProgram", "Exposure program", TEditorKind::edCustom},
    {"8827", "ISOSpeedRatings", "ISO speed ratings", TEditorKind::edNormal},
    {"9000", "ExifVersion", "Exif version", TEditorKind::edCustom},
    {"9003", "DateOriginal", "Date original", TEditorKind::edDateEdit},
    {"9003", "TimeOriginal", "Time original", TEditorKind::edTimeEdit},
    {"9004", "DateDigitized", "Date digitized", TEditorKind::edDateEdit},
    {"9004", "TimeDigitized", "Time digitized", TEditorKind::edTimeEdit},
    {"9102", "CompressedBitsPerPixel", "CompressedBitsPerPixel", TEditorKind::edFloat},
    {"9201", "ShutterSpeedValue", "Shutter speed value", TEditorKind::edFloat},
    {"9202", "ApertureValue", "Aperture value", TEditorKind::edFloat},
    {"9203", "BrightnessValue", "Brightness value", TEditorKind::edFloat},
    {"9204", "ExposureBiasValue", "Exposure bias value", TEditorKind::edComboList},
    {"9205", "MaxApertureValue", "Max aperture value", TEditorKind::edComboEdit},
    {"9206", "SubjectDistance", "Subject distance", TEditorKind::edFloat},
    {"9207", "MeteringMode", "Metering mode", TEditorKind::edCustom},
    {"9208", "LightSource", "Light source", TEditorKind::edCustom},
    {"9209", "Flash", "Flash", TEditorKind::edCustom},
    {"920A", "FocalLength", "Focal length", TEditorKind::edFloat},
    {"9286", "UserComment", "User comment", TEditorKind::edCustom},
    {"9286", "UserCommentCode", "User comment code", TEditorKind::edNormal},
    {"9290", "SubsecTime", "Subsec time", TEditorKind::edSpinEdit},
    {"9291", "SubsecTimeOriginal", "Subsec time original", TEditorKind::edSpinEdit},
    {"9292", "SubsecTimeDigitized", "Subsec time digitized", TEditorKind::edSpinEdit},
    {"A000", "FlashpixVersion", "Flashpix version", TEditorKind::edCustom},
    {"A001", "ColorSpace", "Color space", TEditorKind::edCustom},
    {"A002", "ExifImageWidth", "Exif image width", TEditorKind::edNumeric},
    {"A003", "ExifImageHeight", "Exif image height", TEditorKind::edNumeric},
    {"A004", "RelatedSoundFile", "Related sound file", TEditorKind::edNormal},
    // The Exif tags the record reads and writes (41486, 41487), not the TIFF/EP tags 920E/920F.
    {"A20E", "FocalPlaneXResolution", "FocalPlane X resolution", TEditorKind::edFloat},
    {"A20F", "FocalPlaneYResolution", "FocalPlane Y resolution", TEditorKind::edFloat},
    {"A210", "FocalPlaneResolutionUnit", "Focal plane resolution unit", TEditorKind::edNumeric},
    {"A215", "ExposureIndex", "Exposure index", TEditorKind::edFloat},
    {"A217", "SensingMethod", "Sensing method", TEditorKind::edCustom},
    {"A300", "FileSource", "File source", TEditorKind::edCustom},
    {"A301", "SceneType", "Scene type", TEditorKind::edCustom},
    {"A402", "ExposureMode", "Exposure mode", TEditorKind::edCustom},
    {"A403", "WhiteBalance", "White balance", TEditorKind::edCustom},
    {"A404", "DigitalZoomRatio", "Digital zoom ratio", TEditorKind::edCustom},
    {"A405", "FocalLengthIn35mmFilm", "Focal length in 35mm film", TEditorKind::edNumeric},
    {"A406", "SceneCaptureType", "Scene capture type", TEditorKind::edCustom},
    {"A407", "GainControl", "Gain control", TEditorKind::edCustom},
    {"A408", "Contrast", "Contrast", TEditorKind::edCustom},
    {"A409", "Saturation", "Saturation", TEditorKind::edCustom},
    {"A40A", "Sharpness", "Sharpness", TEditorKind::edCustom},
    {"A40C", "SubjectDistanceRange", "Subject distance range", TEditorKind::edCustom},
    {"A420", "ImageUniqueID", "Image unique ID", TEditorKind::edNormal},
    {"9C9B", "XPTitle", "XP title", TEditorKind::edNormal},
    {"9C9C", "XPComment", "XP comment", TEditorKind::edNormal},
    {"9C9D", "XPAuthor", "XP author", TEditorKind::edNormal},
    {"9C9E", "XPKeywords", "XP keywords", TEditorKind::edNormal},
    {"9C9F", "XPSubject", "XP subject", TEditorKind::edNormal},
}};

// The GPS fields, 38 rows, with tag numbers of the GPS directory starting at 0000. Coordinates are
// split into degrees, minutes and seconds rows: 0002, 0004, 0014 and 0016 each take three rows,
// and 0007 takes hour, minute and second. The hex letters here are lowercase ("000a", "001d"),
// unlike the uppercase of the other tables. FieldTagHex returns them as written, so a caller that
// matches tags across tables must ignore case. Tags 001b and 001c have no row, so 001d follows
// 001a.
inline constexpr std::array<TTagStructG, 38> ExifGpsFields{{
    {"0000", "GPSVersionID", "GPS Version ID", TEditorKind::edCustom},
    {"0001", "GPSLatitudeRef", "GPS Latitude ref", TEditorKind::edCustom},
    {"0002", "GPSLatitudeDegrees", "GPS Latitude degrees", TEditorKind::edFloat},
    {"0002", "GPSLatitudeMinutes", "GPS Latitude minutes", TEditorKind::edFloat},
    {"0002", "GPSLatitudeSeconds", "GPS Latitude seconds", TEditorKind::edFloat},
    {"0003", "GPSLongitudeRef", "GPS Longitude ref", TEditorKind::edCustom},
    {"0004", "GPSLongitudeDegrees", "GPS Longitude degrees", TEditorKind::edFloat},
    {"0004", "GPSLongitudeMinutes", "GPS Longitude minutes", TEditorKind::edFloat},
    {"0004", "GPSLongitudeSeconds", "GPS Longitude seconds", TEditorKind::edFloat},
    {"0005", "GPSAltitudeRef", "GPS Altitude ref", TEditorKind::edCustom},
    {"0006", "GPSAltitude", "GPS Altitude", TEditorKind::edFloat},
    {"0007", "GPSTimeStampHour", "GPS TimeStamp hour", TEditorKind::edFloat},
    {"0007", "GPSTimeStampMinute", "GPS TimeStamp minute", TEditorKind::edFloat},
    {"0007", "GPSTimeStampSecond", "GPS TimeStamp second", TEditorKind::edFloat},
    {"0008", "GPSSatellites", "GPS Satellites", TEditorKind::edNormal},
    {"0009", "GPSStatus", "GPS Status", TEditorKind::edCustom},
    {"000a", "GPSMeasureMode", "GPS Measure mode", TEditorKind::edCustom},
    {"000b", "GPSDOP", "GPS DOP", TEditorKind::edFloat},
    {"000c", "GPSSpeedRef", "GPS Speed ref", TEditorKind::edCustom},
    {"000d", "GPSSpeed", "GPS Speed", TEditorKind::edFloat},
    {"000e", "GPSTrackRef", "GPS Track ref", TEditorKind::edCustom},
    {"000f", "GPSTrack", "GPS Track", TEditorKind::edFloat},
    {"0010", "GPSImgDirectionRef", "GPS Img directionRef", TEditorKind::edCustom},
    {"0011", "GPSImgDirection", "GPS Img direction", TEditorKind::edFloat},
    {"0012", "GPSMapDatum", "GPS Map datum", TEditorKind::edNormal},
    {"0013", "GPSDestLatitudeRef", "GPS Dest latitude Ref", TEditorKind::edCustom},
    {"0014", "GPSDestLatitudeDegrees", "GPS Dest latitude degrees", TEditorKind::edFloat},
    {"0014", "GPSDestLatitudeMinutes", "GPS Dest latitude minutes", TEditorKind::edFloat},
    {"0014", "GPSDestLatitudeSeconds", "GPS Dest latitude seconds", TEditorKind::edFloat},
    {"0015", "GPSDestLongitudeRef", "GPS Dest longitude ref", TEditorKind::edCustom},
    {"0016", "GPSDestLongitudeDegrees", "GPS Dest longitude degrees", TEditorKind::edFloat},
    {"0016", "GPSDestLongitudeMinutes", "GPS Dest longitude minutes", TEditorKind::edFloat},
    {"0016", "GPSDestLongitudeSeconds", "GPS Dest longitude seconds", TEditorKind::edFloat},
    {"0017", "GPSDestBearingRef", "GPS Dest bearing ref", TEditorKind::edCustom},
    {"0018", "GPSDestBearing", "GPS Dest bearing", TEditorKind::edFloat},
    {"0019", "GPSDestDistanceRef", "GPS Dest distance ref", TEditorKind::edCustom},
    {"001a", "GPSDestDistance", "GPS Dest distance", TEditorKind::edFloat},
    {"001d", "GPSDateStamp", "GPS DateStamp", TEditorKind::edDateEdit},
}};

// The editor kind of the row named name; edNormal for a name in no table (such as the heading keys).
// Camera fields are searched first, then image, then GPS fields.
TEditorKind KindOfField(const QString& name);
// The TagHex of the row named name; empty for a name in no table.
QString FieldTagHex(const QString& name);
