// The value lists of the Exif panel: the usual steps of exposure time, F-number and exposure bias, the
// exposure-program captions, and the code/caption pairs of the coded fields, with the routines that
// turn list texts into numbers. Constant data shared by the panel, the search and the data module.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>

// Exposure times in seconds, longest first.
inline constexpr std::array<const char*, 24> ExposureTimeValues{
    "1/2",   "1/3",   "1/4",    "1/6",    "1/8",    "1/10",   "1/15",   "1/20",
    "1/30",  "1/45",  "1/60",   "1/90",   "1/125",  "1/180",  "1/250",  "1/350",
    "1/500", "1/750", "1/1000", "1/1500", "1/2000", "1/3000", "1/4000", "1/5000",
};

// Written with a decimal comma whatever the locale; the panel shows FNumberLocalValues instead.
// "4,8" before "4,5" is the order users have always seen in the combo box.
inline constexpr std::array<const char*, 20> FNumberValues{
    "1,4", "1,8", "2,0", "2,4", "2,8", "3,5", "4,0", "4,1", "4,8", "4,5",
    "5,6", "6,7", "8",   "9,5", "11",  "13",  "16",  "19",  "22",  "32",
};

// Indexed by the Exif code 0..8; "ExposureProgram" has no pair list.
inline constexpr std::array<const char*, 9> ExposureProgramNames{
    "Not defined",      "Manual",         "Normal program", "Aperture priority", "Shutter priority",
    "Creative program", "Action program", "Portrait mode",  "Landscape mode",
};

// Exposure-bias steps in EV, largest first.
inline constexpr std::array<const char*, 9> ExposureBiasValues{
    "2", "1", "2/3", "1/3", "0", "-1/3", "-2/3", "-1", "-2",
};

// One entry of a coded field's list. The code is compared as a whole number where the field's value is a
// number and as text where it is a text (versions, GPS references, status, measure mode).
struct TCodeCaption
{
    const char* Code;
    const char* Caption;
};

// The captions keep their historical spelling: they are what users and stored exports know.
inline constexpr std::array<TCodeCaption, 8> MeteringModeList{{
    {"0", "Unknown"},
    {"1", "Average"},
    {"2", "CenterWeightedAverage"},
    {"3", "Spot"},
    {"4", "MultiSpot"},
    {"5", "Pattern"},
    {"6", "Partial"},
    {"255", "Other"},
}};

inline constexpr std::array<TCodeCaption, 4> ExifVersionList{{
    {"0200", "Version 2.0"},
    {"0210", "Version 2.1"},
    {"0220", "Version 2.2"},
    {"0221", "Version 2.21"},
}};

inline constexpr std::array<TCodeCaption, 21> LightSourceList{{
    {"0", "Unknown"},
    {"1", "Daylight"},
    {"2", "Fluoriscent"},
    {"3", "Tungsten (incandescent light)"},
    {"4", "Flash"},
    {"9", "Fine weather"},
    {"10", "Cloudy weather"},
    {"11", "Shade"},
    {"12", "Day light flurioscent(D 5700-7100K)"},
    {"13", "Daywhite Fuorescent (WW 3200-3700K)"},
    {"14", "Cool white fluorescent(W3900-4500K)"},
    {"15", "White flurioscent(WW3200-3700K)"},
    {"17", "Standart light A"},
    {"18", "Standart light B"},
    {"19", "Standart light C"},
    {"20", "D55"},
    {"21", "D65"},
    {"22", "D75"},
    {"23", "D50"},
    {"24", "ISO studio tungsten"},
    {"255", "Other light sourse"},
}};

inline constexpr std::array<TCodeCaption, 3> ColorSpaceList{{
    {"1", "sRGB"},
    {"2", "Adobe RGB"},
    {"65535", "Uncalibrated"},
}};

inline constexpr std::array<TCodeCaption, 7> SensingMethodList{{
    {"1", "Not difined"},
    {"2", "One-chip color area sensor"},
    {"3", "Two-chip color area sensor"},
    {"4", "Three-chip color area sensor"},
    {"5", "Color sequential area sensor"},
    {"7", "Trilinear sensor"},
    {"8", "Color sequential area sensor"},
}};

inline constexpr std::array<TCodeCaption, 4> FileSourceList{{
    {"00", "other"},
    {"01", "scaner of trasparent type"},
    {"02", "scaner of reflex type"},
    {"03", "DSC"},
}};

inline constexpr std::array<TCodeCaption, 2> SceneTypeList{{
    {"00", "Unknown"},
    {"01", "A directed photographed image"},
}};

inline constexpr std::array<TCodeCaption, 3> ExposureModeList{{
    {"0", "Auto exposure"},
    {"1", "Manual exposure"},
    {"2", "Auto bracket"},
}};

inline constexpr std::array<TCodeCaption, 2> WhiteBalanceList{{
    {"0", "Auto white balance"},
    {"1", "Manual white balance"},
}};

inline constexpr std::array<TCodeCaption, 4> DigitalZoomRatioList{{
    {"0", "No used"},
    {"1", "1x"},
    {"2", "2x"},
    {"3", "3x"},
}};

inline constexpr std::array<TCodeCaption, 4> SceneCaptureTypeList{{
    {"0", "Normal"},
    {"1", "Landspace"},
    {"2", "Portrait"},
    {"3", "Night scene"},
}};

inline constexpr std::array<TCodeCaption, 5> GainControlList{{
    {"0", "None"},
    {"1", "Low gain up"},
    {"2", "High gain up"},
    {"3", "Low gain down"},
    {"4", "High gain down"},
}};

inline constexpr std::array<TCodeCaption, 3> ContrastList{{
    {"0", "Normal"},
    {"1", "Soft"},
    {"2", "Hard"},
}};

inline constexpr std::array<TCodeCaption, 3> SaturationList{{
    {"0", "Normal"},
    {"1", "Low saturation"},
    {"2", "High saturation"},
}};

inline constexpr std::array<TCodeCaption, 4> SubjectDistanceRangeList{{
    {"0", "unknown"},
    {"1", "Marko"},
    {"2", "Close view"},
    {"3", "Distant view"},
}};

inline constexpr std::array<TCodeCaption, 22> FlashList{{
    {"0", "Off"},
    {"1", "On"},
    {"5", "Strobe return light not detected"},
    {"7", "Strobe return light detected"},
    {"9", "Flash fired, compulsory flash mode"},
    {"13", "Flash fired, compulsory flash mode, return light not detected"},
    {"15", "Flash fired, compulsory flash mode, return light detected"},
    {"16", "Flash did not fire, compulsory flash mode"},
    {"24", "Flash did not fire, auto mode"},
    {"25", "Flash fired, auto mode"},
    {"29", "Flash fired, auto mode, return light not detected"},
    {"31", "Flash fired, auto mode, return light detected"},
    {"32", "No flash function"},
    {"65", "Flash fired, red-eye reduction mode"},
    {"69", "Flash fired, red-eye reduction mode, return light not detected"},
    {"71", "Flash fired, red-eye reduction mode, return light detected"},
    {"73", "Flash fired, Ccompulsory flash mode, red-eye reduction mode"},
    {"77", "Flash fired, Ccompulsory flash mode, red-eye reduction mode, return light not detected"},
    {"79", "Flash fired, Ccompulsory flash mode, red-eye reduction mode, return light detected"},
    {"89", "Flash fired, auto mode, red-eye reduction mode"},
    {"93", "Flash fired, auto mode,return light not detected, red-eye reduction mode"},
    {"95", "Flash fired, auto mode,return light detected, red-eye reduction mode"},
}};

inline constexpr std::array<TCodeCaption, 1> FlashpixVersionList{{
    {"0100", "Version 1.0"},
}};

inline constexpr std::array<TCodeCaption, 3> SharpnessList{{
    {"0", "Normal"},
    {"1", "Soft"},
    {"2", "Hard"},
}};

inline constexpr std::array<TCodeCaption, 8> OrientationList{{
    {"1", "top left side"},
    {"2", "top right side"},
    {"3", "bottom right side"},
    {"4", "bottom left side"},
    {"5", "left side top"},
    {"6", "right side top"},
    {"7", "right side bottom"},
    {"8", "left side bottom"},
}};

inline constexpr std::array<TCodeCaption, 3> ResolutionUnitList{{
    {"1", "no unit"},
    {"2", "inch"},
    {"3", "centimeter"},
}};

inline constexpr std::array<TCodeCaption, 4> GpsVersionList{{
    {"2.0.0.0", "Version 2.0"},
    {"2.1.0.0", "Version 2.1"},
    {"2.2.0.0", "Version 2.2"},
    {"2.2.1.0", "Version 2.2.1"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsLatitudeRefList{{
    {"N", "North latitude"},
    {"S", "South latitude"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsLongitudeRefList{{
    {"E", "East longtitude"},
    {"W", "West longtitude"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsAltitudeRefList{{
    {"0", "Sea level"},
    {"1", "Sea level reference (negative value)"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsStatusList{{
    {"A", "Measurement in progress"},
    {"V", "Measurement interoperebility"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsMeasureModeList{{
    {"2", "2-dimensional measurement"},
    {"3", "3-dimensional measurement"},
}};

inline constexpr std::array<TCodeCaption, 3> GpsSpeedRefList{{
    {"K", "Kilometers per hour"},
    {"M", "Miles per hour"},
    {"N", "Knots"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsTrackRefList{{
    {"T", "True dirention"},
    {"M", "Magnetic direction"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsImgDirectionRefList{{
    {"T", "True dirention"},
    {"M", "Magnetic direction"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsDestLatitudeRefList{{
    {"N", "North latitude"},
    {"S", "South latitude"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsDestLongitudeRefList{{
    {"E", "East longtitude"},
    {"W", "West longtitude"},
}};

inline constexpr std::array<TCodeCaption, 2> GpsDestBearingRefList{{
    {"T", "True dirention"},
    {"M", "Magnetic direction"},
}};

inline constexpr std::array<TCodeCaption, 3> GpsDestDistanceRefList{{
    {"K", "Kilometers"},
    {"M", "Miles"},
    {"N", "Knots"},
}};

struct TFieldValueList
{
    const char* Name; // the field-table name the list belongs to
    std::span<const TCodeCaption> Pairs;
};

inline constexpr std::array<TFieldValueList, 33> ExifValueLists{{
    {"MeteringMode", MeteringModeList},
    {"ExifVersion", ExifVersionList},
    {"LightSource", LightSourceList},
    {"ColorSpace", ColorSpaceList},
    {"SensingMethod", SensingMethodList},
    {"FileSource", FileSourceList},
    {"SceneType", SceneTypeList},
    {"ExposureMode", ExposureModeList},
    {"WhiteBalance", WhiteBalanceList},
    {"DigitalZoomRatio", DigitalZoomRatioList},
    {"SceneCaptureType", SceneCaptureTypeList},
    {"GainControl", GainControlList},
    {"Contrast", ContrastList},
    {"Saturation", SaturationList},
    {"SubjectDistanceRange", SubjectDistanceRangeList},
    {"Flash", FlashList},
    {"FlashpixVersion", FlashpixVersionList},
    {"Sharpness", SharpnessList},
    {"Orientation", OrientationList},
    {"Resolutionunit", ResolutionUnitList},
    {"GPSVersionID", GpsVersionList},
    {"GPSLatitudeRef", GpsLatitudeRefList},
    {"GPSLongitudeRef", GpsLongitudeRefList},
    {"GPSAltitudeRef", GpsAltitudeRefList},
    {"GPSStatus", GpsStatusList},
    {"GPSMeasureMode", GpsMeasureModeList},
    {"GPSSpeedRef", GpsSpeedRefList},
    {"GPSTrackRef", GpsTrackRefList},
    {"GPSImgDirectionRef", GpsImgDirectionRefList},
    {"GPSDestLatitudeRef", GpsDestLatitudeRefList},
    {"GPSDestLongitudeRef", GpsDestLongitudeRefList},
    {"GPSDestBearingRef", GpsDestBearingRefList},
    {"GPSDestDistanceRef", GpsDestDistanceRefList},
}};

// The pair list of the field named name (exact case); empty for a field without one.
std::span<const TCodeCaption> ValueListOfField(const QString& name);

// FNumberValues with the comma replaced by the user's decimal separator; empty until
// BuildFNumberValues has run. Used and rebuilt on the window thread only.
extern QStringList FNumberLocalValues;
// Fills FNumberLocalValues from FNumberValues for the current default locale.
void BuildFNumberValues();

// The number a list entry or field text stands for. Without "/": the text as a decimal number in the
// user's locale, 0 when it does not read as a finite number. With "/": whole numerator before the
// first "/", whole denominator of the later characters other than "/" ("1/2/5" is 1/25).
// None, with the reason, when a part is not a whole number (also "1/") or the denominator is zero.
std::optional<double> FractionTextToFloat(const QString& text, QString& reason);

// The entry of list nearest to value; an exact match wins at once, on equal distances the earlier entry
// stays. Empty for an empty list. The entries must be valid for FractionTextToFloat.
QString NearestListValue(std::span<const char* const> list, double value);
