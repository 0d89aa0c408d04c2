/*
 * Decodes a camera maker note, the private directory inside Exif data, into tag entries of the
 * owning TImageInfo. TmsInfo::ReadMakerNote picks a row table and a directory position from the
 * first five letters of the make and the note's leading bytes. ReadMakerNoteIfd then walks the
 * 12-byte directory entries and reads each value inline, by offset from the note, or failing that
 * from the owner's data. It formats the value with the row's code list, format text or formatter,
 * and files it with table id 1. The Canon formatters also add one text entry per array element and
 * set SubEntriesAdded, so the walk keeps the raw text. The byte order used by the walk lives on
 * the owner and is put back after every walk.
 */
#include "metadata/MakerNoteReader.h"

#include "metadata/ExifReader.h"

#include <algorithm>

namespace {

// A row the walk passes over.
constexpr TTagRow SkipRow(uint16_t tag)
{
    // Both name and caption are "Skip". The walk drops any entry whose caption reads SKIP when
    // upper-cased, so the tag's value is read but never filed.
    return {tag, "Skip", "Skip", "", "", nullptr};
}

// Each row holds the tag, its name, a caption (empty to show the name), a list of code:text pairs,
// a format text and an optional formatter. This table serves both version-1 "Nikon" notes and
// notes without that prefix.
constexpr TTagRow NikonType1Rows[] = {
    {0x0001, "FamilyID", "Family ID", "", "", nullptr},
    {0x0002, "ISOSpeed", "ISO Speed", "", "", FormatNikonIso},
    {0x0003, "ColorMode", "Color Mode", "", "", nullptr},
    {0x0004, "Quality", "", "", "", nullptr},
    {0x0005, "WhiteBalance", "White Balance", "", "", nullptr},
    {0x0006, "ImageSharpening", "Image Sharpening", "", "", nullptr},
    {0x0007, "FocusMode", "Focus Mode", "", "", nullptr},
    {0x0008, "FlashSetting", "Flash Setting", "", "", nullptr},
    {0x0009, "AutoFlashMode", "Auto Flash Mode", "", "", nullptr},
    SkipRow(0x000A),
    {0x000B, "WhiteBiasValue", "White Bias Value", "", "", nullptr},
    {0x000F, "ISO Selection", "", "", "", nullptr},
    {0x0010, "DataDump", "Data Dump", "", "", nullptr},
    SkipRow(0x0011),
    {0x0080, "ImageAdjustment", "Image Adjustment", "", "", nullptr},
    {0x0081, "ImageAdjustment", "Image Adjustment", "", "", nullptr},
    {0x0082, "Adapter", "", "", "", nullptr},
    {0x0084, "LensInformation", "Lens information", "", "", FormatNikonLensInfo},
    {0x0085, "ManualFocusDistance", "Manual Focus Distance", "", "", nullptr},
    {0x0086, "DigitalZoom", "Digital Zoom", "", "", nullptr},
    {0x0088, "AFFocusPosition", "AF Focus Position", "", "", nullptr},
    {0x0089, "Mode", "", "", "", nullptr},
    {0x008D, "ColorMode", "Color Mode", "", "", FormatNikonColorMode},
    {0x008F, "SceneMode", "Scene Mode", "", "", nullptr},
    {0x0092, "HueAdjustment", "Hue Adjustment", "", "", nullptr},
    // The list's last item has no colon, so codes 65533 and up are never found.
    {0x0094, "Saturation", "", "0:None,1:+1,2:+2,65535:-1,65534:-2,65533\t\t\t0xfffd\tB&W", "", nullptr},
    {0x0095, "NoiseReduction", "Noise Reduction", "", "", nullptr},
    {0x0E00, "PrintIMFlags", "PrintIM Flags", "", "", nullptr},
    {0x0E10, "Unknown", "", "", "", nullptr},
};

// Used only for "Nikon" notes whose version byte is 2. Rows with the caption "Skip" are dropped
// even though their names differ, because a non-empty caption is preferred to the name. A format
// text such as "±%s EV" is passed to FormatValue along with the value.
constexpr TTagRow NikonType3Rows[] = {
    {0x0001, "Version", "", "", "", nullptr},
    {0x0002, "ISOSpeed", "ISO Speed", "", "", nullptr},
    {0x0003, "ColorMode", "Color Mode", "", "", nullptr},
    {0x0004, "Quality", "", "", "", nullptr},
    {0x0005, "WhiteBalance", "White Balance", "", "", nullptr},
    {0x0006, "ImageSharpening", "Image Sharpening", "", "", nullptr},
    {0x0007, "FocusMode", "Focus Mode", "", "", nullptr},
    {0x0008, "FlashSetting", "Flash Setting", "", "", nullptr},
    {0x0009, "AutoFlashMode", "Auto Flash Mode", "", "", nullptr},
    SkipRow(0x000A),
    {0x000B, "WhiteBiasValue", "White Bias Value", "", "±%s", nullptr},
    {0x000C, "ColorBalance1", "Color Balance 1", "", "", nullptr},
    {0x000D, "ProgramShift", "Program Shift", "", "±%s EV", nullptr},
    {0x000E, "ExposureDifference", "Exposure Difference", "", "±%s EV", nullptr},
    {0x000F, "ISOSelection", "ISO Selection", "", "", nullptr},
    {0x0010, "DataDump", "Data Dump", "", "", nullptr},
    {0x0011, "ThumbnailIFDOffset", "Thumbnail IFD Offset", "", "", nullptr},
    {0x0012, "FlashCompensation", "Flash Compensation", "", "±%s EV", nullptr},
    {0x0013, "ISOSettings", "ISO Settings", "", "%s°", nullptr},
    {0x0017, "Unknown", "", "", "", nullptr},
    {0x0018, "FlashExposureBracketValue", "Flash Exposure Bracket Value", "", "±%s EV", nullptr},
    {0x0019, "ExposureBracketValue", "Exposure Bracket Value", "", "±%s EV", nullptr},
    {0x001B, "HI-SpeedCrop", "HI-Speed Crop", "", "", nullptr},
    {0x001D, "SerialNumber", "Serial Number", "", "", nullptr},
    {0x001E, "ColorSpace", "Color Space", "", "", nullptr},
    {0x001F, "VibrationReductionInfo", "Skip", "", "", nullptr},
    {0x0080, "ImageAdjustment", "Image Adjustment", "", "", nullptr},
    {0x0081, "ToneCompensation", "Tone Compensation", "", "", nullptr},
    {0x0083, "LensType", "Lens Type", "", "", FormatNikonLensType},
    {0x0084, "LensInformation", "Lens information", "", "", FormatNikonLensInfo},
    {0x0085, "ManualFocusDistance", "Manual Focus Distance", "", "", nullptr},
    {0x0086, "DigitalZoom", "Digital Zoom", "", "", nullptr},
    {0x0087, "FlashUsed", "Flash Used",
     "0:Did Not Fire,1:Fired Manual,7:Fired External,8:Fired Commander Mode,9:Fired TTL Mode", "", nullptr},
    {0x0088, "AF Focus Position", "Skip", "", "", nullptr},
    {0x0089, "Shootingmode", "Shooting mode", "", "", FormatNikonShootingMode},
    {0x008A, "AutoBracketRelease", "Auto Bracket Release", "0:None,1:Auto Release,2:Manual Release", "",
     nullptr},
    {0x008B, "LensF-Stops", "Lens F-Stops", "", "", nullptr},
    {0x008C, "ContrastCurve", "Skip", "", "", nullptr},
    {0x008D, "ColorMode", "Color Mode", "", "", FormatNikonColorMode},
    {0x008E, "Unknown", "", "", "", nullptr},
    {0x0090, "LightSource", "Light Source", "", "", nullptr},
    {0x0091, "ShotInfo", "Skip", "", "", nullptr},
    {0x0092, "HueAdjustment", "Hue Adjustment", "", "±%s°", nullptr},
    {0x0093, "RawCompression", "Raw Compression",
     "1:Lossy (type 1),2:Uncompressed,3:Lossless,4:Lossy (type 2)", "", nullptr},
    {0x0094, "SaturationAdjustment", "Saturation Adjustment", "", "", nullptr},
    {0x0095, "NoiseReduction", "Noise Reduction", "", "", nullptr},
    {0x0096, "NEFCurve2", "Skip", "", "", nullptr},
    {0x0097, "ColorBalance", "Skip", "", "", nullptr},
    {0x0098, "LensData", "Skip", "", "", nullptr},
    {0x0099, "RawImageCenter", "Raw Image Center", "", "", nullptr},
    {0x009A, "Sensor Pixel Size", "", "", "", nullptr},
    {0x009E, "RetouchHistory", "Skip", "", "", nullptr},
    {0x00A3, "Unknown", "", "", "", nullptr},
    {0x00A4, "Unknown", "", "", "", nullptr},
    {0x00A7, "ShutterCount", "Shutter Count", "", "", nullptr},
    {0x00A8, "FlashInfo", "Skip", "", "", nullptr},
    {0x00A9, "ImageOptimization", "Image Optimization", "", "", nullptr},
    {0x00AA, "Saturation", "", "", "", nullptr},
    {0x00AB, "VariProgram", "Vari Program", "", "", nullptr},
    {0x00B0, "MultiExposureData", "Skip", "", "", nullptr},
    {0x00B1, "HigthISONoiseReduction", "Higth ISO Noise Reduction", "", "", nullptr},
    {0x00B3, "Toning Efect", "", "", "", nullptr},
    {0x0E10, "NikonScanIFD", "Skip", "", "", nullptr},
};

// Used for both Olympus layouts, with and without the "OLYMPUS" header. Where a caption is given
// the entry shows it, otherwise the name.
constexpr TTagRow OlympusRows[] = {
    SkipRow(0x0100),
    {0x0200, "SpecialMode", "", "", "", FormatOlympusSpecialMode},
    {0x0201, "Qualility", "Jpeg Qualility",
     "0:TIFF,1:SQ,2:HQ,3:SHQ,4:Raw,5:SQ,33:Not Compressed,34:Not Compressed,36:TIFF", "", nullptr},
    {0x0202, "Macro", "", "0:Off,1:Macro,2:Super Macro", "", nullptr},
    {0x0203, "BlackAndWhiteMode", "Black And White Mode", "0:Off,1:On", "", nullptr},
    {0x0204, "DigiZoom", "Digital Zoom Ratio",
     "0/0:No digital zoom,0/1:No digital zoom,0/10:No digital zoom,0/100:No digital zoom,100/100:No digital "
     "zoom,20/10:2x,200/100:2x,270/100:2.7x",
     "", nullptr},
    {0x0205, "FocalPlaneDiagonal", "Focal Plane Diagonal", "", "%f mm", nullptr},
    {0x0206, "LensDistortionParams", "Lens Distortion Params", "", "", nullptr},
    {0x0207, "Firmware", "Firmware Version", "", "", nullptr},
    {0x0208, "PictInfo", "Picture Info", "", "", nullptr},
    {0x0209, "CameraID", "Camera ID", "", "", nullptr},
    {0x0300, "CaptureMode", "Pre Capture Mode", "0:Off,1:On", "", nullptr},
    {0x0301, "WhiteBoard", "", "", "", nullptr},
    {0x0302, "OneTouchWB", "One Touch WB", "0:Off,1:On,2:On (Preset)", "", nullptr},
    {0x0303, "WhiteBalanceBracket", "White Balance Bracket", "", "", nullptr},
    {0x0304, "WhiteBalanceBias", "White Balance Bias", "", "", nullptr},
    {0x0305, "Unknown", "", "", "", nullptr},
    {0x0306, "Unknown", "", "", "", nullptr},
    {0x0400, "Unknown", "", "", "", nullptr},
    {0x0401, "Unknown", "", "", "", nullptr},
    {0x0402, "Unknown", "", "", "", nullptr},
    {0x0403, "SceneMode", "",
     "0:Normal,1:Standard,2:Auto,4:Portrait,5:Landscape+Portrait,6:Landscape,7:Night "
     "Scene,8:Night+Portrait,9:Sport,"
     "10:Self Portrait,11:Indoor,12:Beach & Snow,13:Beach,14:Snow,15:Self Portrait+Self "
     "Timer,16:Sunset,17:Cuisine,"
     "18:Documents,19:Candle,20:Fireworks,21:Available Light,22:Vivid,23:Underwater Wide1,24:Underwater "
     "Macro,"
     "25:Museum,26:Behind Glass,27:Auction,28:Shoot & Select1,29:Shoot & Select2,30:Underwater "
     "Wide2,31:Digital "
     "Image Stabilization,32:Face Portrait,33:Pet,34:Smile Shot;",
     "", nullptr},
    {0x0404, "SerialNumber", "Serial Number", "", "", nullptr},
    {0x0405, "Firmware", "", "", "", nullptr},
    {0x0F00, "DataDump", "Data Dump", "", "", nullptr},
    {0x0F01, "DataDump2", "Data Dump 2", "", "", nullptr},
    {0x1000, "ShutterSpeedValue", "Shutter Speed Value", "", "%s\"", nullptr},
    {0x1001, "ISOValue", "ISO Value", "", "%s°", nullptr},
    {0x1002, "ApertureValue", "Aperture Value", "", "F%f", nullptr},
    {0x1003, "BrightnessValue", "Brightness Value", "", "%f", nullptr},
    {0x1004, "FlashMode", "Flash Mode", "2:On,3:Off", "", nullptr},
    {0x1005, "FlashDevice", "Flash Device", "0:None,1:Internal,2:External,3:Internal + External", "",
     nullptr},
    {0x1006, "ExposureCompensation", "Exposure Compensation", "", "", nullptr},
    {0x1007, "SensorTemperature", "Sensor Temperature", "", "%s °C", nullptr},
    {0x1008, "LensTemperature", "Lens Temperature", "", "%s °C", nullptr},
    {0x1009, "LightCondition", "Light Condition", "", "", nullptr},
    {0x100A, "FocusRange", "Focus Range", "0:Normal,1:Macro", "", nullptr},
    {0x100B, "FocusMode", "Focus Mode", "0:Auto Focus,1:Manual Focus", "", nullptr},
    {0x100C, "ManualFocusDistance", "Manual Focus Distance", "", "%f mm", nullptr},
    {0x100D, "ZoomStepCount", "Zoom Step Count", "", "", nullptr},
    {0x100E, "FocusStepCount", "Focus Step Count", "", "", nullptr},
    {0x100F, "Sharpness", "", "0:Normal,1:Hard,2:Soft", "", nullptr},
    {0x1010, "FlashChargeLevel", "", "", "", nullptr},
    {0x1011, "ColorMatrix", "Color Matrix", "", "", nullptr},
    {0x1012, "BlackLevel", "Black Level", "", "", nullptr},
    {0x1013, "ColorTemperatureBG", "Color Temperature BG", "", "", nullptr},
    {0x1014, "ColorTemperatureRG", "", "", "", nullptr},
    {0x1015, "WhiteBalance", "White Balance", "", "", FormatOlympusWhiteBalance},
    {0x1016, "Unknown", "", "", "", nullptr},
    {0x1017, "RedBias", "Red Bias", "", "", nullptr},
    {0x1018, "BlueBias", "Blue Bias", "", "", nullptr},
    {0x1019, "Unknown", "", "", "", nullptr},
    {0x101A, "SerialNumber", "", "", "", nullptr},
    {0x101B, "ExternalFlashAE1_0", "External Flash AE 1_0", "", "", nullptr},
    {0x101C, "ExternalFlashAE2_0", "External Flash AE 2_0", "", "", nullptr},
    {0x101D, "InternalFlashAE1_0", "Internal Flash AE 1_0", "", "", nullptr},
    {0x101E, "InternalFlashAE2_0", "Internal Flash AE 2_0", "", "", nullptr},
    {0x101F, "ExternalFlashAE1", "External Flash AE 1", "", "", nullptr},
    {0x1020, "ExternalFlashAE2", "External Flash AE 2", "", "", nullptr},
    {0x1021, "InternalFlashAE1", "Internal Flash AE 1", "", "", nullptr},
    {0x1022, "InternalFlashAE2", "Internal Flash AE 2", "", "", nullptr},
    {0x1023, "FlashExposureComp", "Flash Exposure Comp", "", "±%s", nullptr},
    {0x1024, "InternalFlashTable", "Internal Flash Table", "", "", nullptr},
    {0x1025, "ExternalFlashGValue", "External Flash Guide Value", "", "±%s", nullptr},
    {0x1026, "ExternalFlashBounce", "External Flash Bounce", "0:No,1:Yes", "", nullptr},
    {0x1027, "ExternalFlashZoom", "External Flash Zoom", "", "", nullptr},
    {0x1028, "ExternalFlashMode", "External Flash Mode", "0:Off,1:On", "", nullptr},
    {0x1029, "Contrast", "", "0:High,1:Normal,2:Low", "", nullptr},
    {0x102A, "SharpnessFactor", "Sharpness Factor", "", "", nullptr},
    {0x102B, "ColorControl", "Color Control", "", "", nullptr},
    {0x102C, "ValidBits", "Valid Bits", "", "", nullptr},
    {0x102D, "CoringFilter", "Coring Filter", "", "", nullptr},
    {0x102E, "ImageWidth", "Image  Width", "", "", nullptr},
    {0x102F, "Image Height", "Image  Height", "", "", nullptr},
    {0x1030, "SceneDetect", "Scene Detect", "", "", nullptr},
    {0x1031, "SceneArea", "Scene Area", "", "", nullptr},
    {0x1032, "Unknown", "", "", "", nullptr},
    {0x1033, "SceneDetectData", "", "", "", nullptr},
    {0x1034, "CompressionRatio", "Compression Ratio", "", "", nullptr},
    {0x1035, "PreviewImageAvailable", "Preview Image Available/Valid", "0:No,1:Yes", "", nullptr},
    {0x1036, "PreviewImageOffset", "Preview Image Offset", "", "", nullptr},
    {0x1037, "PreviewImageSize", "Preview Image Size", "", "", nullptr},
    {0x1038, "AFResult", "AF Result", "0:Always", "", nullptr},
    {0x1039, "CCDScanMode", "", "0:Interlaced,1:Progressive", "", nullptr},
    {0x103A, "NoiseReduction", "", "0:Off,1:On", "", nullptr},
    {0x103B, "InfinityLensStep", "Infinity Lens Step", "", "", nullptr},
    {0x103C, "NearLensStep", "Near Lens Step", "", "", nullptr},
    {0x103D, "LightValueCenter", "Light Value Center", "", "", nullptr},
    {0x103E, "LightValuePeriphery", "Light Value Periphery", "", "", nullptr},
    {0x103F, "FieldCount", "Field Count", "", "", nullptr},
    {0x1041, "Unknown", "", "0:Always", "", nullptr},
    {0x1042, "Unknown", "", "", "", nullptr},
    {0x1043, "Unknown", "", "0:Always", "", nullptr},
    {0x1044, "Unknown", "", "0:Always", "", nullptr},
    {0x1045, "Unknown", "", "0:Always", "", nullptr},
    {0x2010, "Equipment", "", "", "", nullptr},
    {0x2020, "CameraSettings", "Camera Settings", "", "", nullptr},
    {0x2030, "RawDevelopment", "Raw Development", "", "", nullptr},
    {0x2040, "ImageProcessing", "Image Processing", "", "", nullptr},
    {0x2050, "Focus Info", "", "", "", nullptr},
    {0x3000, "CSerieSettings", "C Serie Settings", "", "", nullptr},
};

// Used when a Casio note does not begin with "QVC". The many Skip rows cover tags whose values are
// read but never filed.
constexpr TTagRow CasioType1Rows[] = {
    {0x0001, "RecordingMode", "", "1:Single Shutter,2:Panorama,3:Night Scene,4:Portrait,5:Landscape", "",
     nullptr},
    {0x0002, "Quality", "", "1:Economy,2:Normal,3:Fine", "", nullptr},
    {0x0003, "FocusingMode", "", "2:Macro,3:Auto Focus,4:Manual Focus,5:Infinity", "", nullptr},
    {0x0004, "FlashMode", "", "1:Auto,2:On,3:Off,4:Red Eye Reduction", "", nullptr},
    {0x0005, "FlashIntensity", "", "11:Weak,13:Normal,15:Strong", "", nullptr},
    {0x0006, "ObjectDistance", "", "", "", nullptr},
    {0x0007, "WhiteBalance", "", "1:Auto,2:Tungsten,3:Daylight,4:Fluorescent,5:Shade,129:Manual", "",
     nullptr},
    SkipRow(0x0008),
    SkipRow(0x0009),
    {0x000A, "DigitalZoom", "", "65536:Off,65537:2X Digital Zoom", "", nullptr},
    {0x000B, "Sharpness", "", "0:Normal,1:Soft,2:Hard", "", nullptr},
    {0x000C, "Contrast", "", "0:Normal,1:Low,2:High", "", nullptr},
    {0x000D, "Saturation", "", "0:Normal,1:Low,2:High", "", nullptr},
    SkipRow(0x000E),
    SkipRow(0x000F),
    SkipRow(0x0010),
    SkipRow(0x0011),
    SkipRow(0x0012),
    SkipRow(0x0013),
    {0x0014, "CCDSensitivity", "", "64:Normal,125:+1.0,250:+2.0,244:+3.0,80:Normal,100:High", "", nullptr},
    SkipRow(0x0015),
    SkipRow(0x0016),
    SkipRow(0x0017),
    SkipRow(0x0018),
    SkipRow(0x0019),
    SkipRow(0x001A),
};

// Used when the note begins with "QVC"; the walk reads this directory's entry count at byte 6.
constexpr TTagRow CasioQvcRows[] = {
    {0x0002, "ThumbnailDimensions", "Thumbnail Dimensions", "", "", nullptr},
    {0x0003, "ThumbnailSize", "Thumbnail Size", "", "", nullptr},
    {0x0004, "ThumbnailOffset", "Thumbnail OffSet", "", "", nullptr},
    {0x0008, "Quality", "", "1:Fine,2:Super Fine", "", nullptr},
    {0x0009, "ImageSize", "",
     "0:640 x 480,4:1600 x 1200,5:2048 x 1536,20:2288 x 1712,21:2592 x 1944,22:2304 x 1728,36:3008 x 2008",
     "", nullptr},
    {0x000D, "FocusMode", "", "0:Normal,1:Macro", "", nullptr},
    {0x0014, "IsoSensitivity", "", "3:50,4:64,6:100,9:200", "", nullptr},
    {0x0019, "WhiteBalance", "", "0:Auto,1:Daylight,2:Shade,3:Tungsten,4:Fluorescent,5:Manual", "", nullptr},
    {0x001D, "FocalLength", "Focal Length (.1 mm)", "", "", nullptr},
    {0x001F, "Saturation", "", "0:-1,1:Normal,2:+1", "", nullptr},
    {0x0020, "Contrast", "", "0:-1,1:Normal,2:+1", "", nullptr},
    {0x0021, "Sharpness", "", "0:-1,1:Normal,2:+1", "", nullptr},
    {0x0E00, "PIM", "\tPrint Image Matching Info", "", "", nullptr},
    SkipRow(0x2000),
    SkipRow(0x2001),
    SkipRow(0x2002),
    SkipRow(0x2003),
    {0x2011, "WhiteBalanceBias", "White Balance Bias", "", "", nullptr},
    SkipRow(0x2013),
    {0x2012, "WhiteBalance", "White Balance", "0:Manual,1:Auto,4:Flash,12:Flash", "", nullptr},
    SkipRow(0x2021),
    {0x2022, "ObjectDistance", "Object Distance (mm)", "", "", nullptr},
    SkipRow(0x2023),
    SkipRow(0x2031),
    SkipRow(0x2032),
    SkipRow(0x2033),
    {0x2034, "FlashDistance", "Flash Distance", "", "", nullptr},
    {0x3000, "RecordMode", "Record Mode", "2:Normal", "", nullptr},
    {0x3001, "SelfTimer", "Self Timer", "0:Off,1:On", "", nullptr},
    {0x3002, "Quality", "", "1:Economy,2:Normal,3:Fine", "", nullptr},
    {0x3003, "FocusMode", "Focus Mode", "1:Fixed,3:Auto Focus,6:Multi-Area Auto Focus", "", nullptr},
    SkipRow(0x3005),
    {0x3006, "TimeZone", "Time Zone", "", "", nullptr},
    {0x3007, "BestshotMode", "Bestshot Mode", "0:Off,1:On", "", nullptr},
    SkipRow(0x3011),
    SkipRow(0x3012),
    SkipRow(0x3013),
    {0x3014, "CCDSensitivity", "CCD Sensitivity", "", "", nullptr},
    {0x3015, "ColorMode", "Color Mode", "0:Off,1:On", "", nullptr},
    {0x3016, "Enhancement", "", "0:Off,1:On", "", nullptr},
    {0x3017, "Filter", "", "0:Off,1:On", "", nullptr},
    SkipRow(0x3018),
    SkipRow(0x3019),
    SkipRow(0x301A),
    SkipRow(0x301B),
};

// The walk for this table forces little-endian order, starts the directory at byte 12 and counts
// offsets from the note's first byte.
constexpr TTagRow FujifilmRows[] = {
    {0x0000, "Version", "", "", "", nullptr},
    {0x1000, "Quality", "", "", "", nullptr},
    {0x1001, "Sharpness", "", "1:Soft,2:Soft,3:Normal,4:Hard,5:Hard", "", nullptr},
    {0x1002, "WhiteBalance", "",
     "0:Auto,256:Daylight,512:Cloudy,768:DaylightColor-fluorescence,769:DaywhiteColor-fluorescence,770:White-"
     "fluorescence,1024:Incandenscense,3840:Custom white balance.",
     "", nullptr},
    {0x1003, "Color", "", "0:Normal,256:High,512:Low", "", nullptr},
    {0x1004, "Tone", "", "0:Normal,256:High,512:Low", "", nullptr},
    {0x1010, "FlashMode", "", "0:Auto,1:On,2:Off,3:Red-eye reduction", "", nullptr},
    {0x1011, "FlashStrength", "", "", "", nullptr},
    {0x1020, "Macro", "", "0:Off,1:On", "", nullptr},
    {0x1021, "Focusmode", "", "0:Auto Focus,1:Manual Focus", "", nullptr},
    {0x1030, "SlowSync", "", "0:Off,1:On", "", nullptr},
    {0x1031, "PictureMode", "",
     "0:Auto,1:Portrait scene,2:Landscape scene,4:Sports scene,5:Night scene,6:Program AE,256:Aperture prior "
     "AE,"
     "512:Shutter prior AE,768:Manual exposure",
     "", nullptr},
    SkipRow(0x1032),
    {0x1100, "ContTake/Bracket", "", "0:Off,1:On", "", nullptr},
    SkipRow(0x1200),
    {0x1300, "BlurWarning", "", "0:No blur warning,1:Blur warning", "", nullptr},
    {0x1301, "FocusWarning", "", "0:Auto Focus good,1:Out of focus", "", nullptr},
    {0x1302, "AEWarning", "", "0:AE good,1:Over exposure", "", nullptr},
};

// Tags 1, 4 and 15 have formatters that add one text entry per decoded element. Tags 6, 7, 8, 9
// and 12 are shown as their values.
constexpr TTagRow CanonRows[] = {
    SkipRow(0x0000),
    {0x0001, "ExposureInfo1", "", "", "", DecodeCanonCameraSettings},
    SkipRow(0x0002),
    SkipRow(0x0003),
    {0x0004, "ExposureInfo2", "", "", "", DecodeCanonShotInfo},
    {0x0006, "ImageType", "", "", "", nullptr},
    {0x0007, "FirmwareVersion", "", "", "", nullptr},
    {0x0008, "ImageNumber", "", "", "", nullptr},
    {0x0009, "OwnerName", "", "", "", nullptr},
    SkipRow(0x000A),
    SkipRow(0x000B),
    {0x000C, "CameraSerialNumber", "", "", "", nullptr},
    SkipRow(0x000D),
    SkipRow(0x000E),
    {0x000F, "CustomFunctions", "", "", "", DecodeCanonCustomFunctions},
    SkipRow(0x0010),
};

// Row 0x0F00 has the caption "skip" in lower case. The walk upper-cases captions before comparing,
// so that entry is dropped as well.
constexpr TTagRow SeikoRows[] = {
    {0x0200, "Special Mode", "", "", "", nullptr}, {0x0201, "JpegQuality", "", "", "", nullptr},
    {0x0202, "Macro", "", "", "", nullptr},        SkipRow(0x0203),
    {0x0204, "DigiZoom", "", "", "", nullptr},     {0x0209, "CameraID", "", "", "", nullptr},
    {0x020A, "Comments", "", "", "", nullptr},     {0x020B, "Width", "", "", "", nullptr},
    {0x020C, "Height", "", "", "", nullptr},       {0x020D, "SoftRelease", "", "", "", nullptr},
    {0x0300, "??", "", "", "", nullptr},           {0x0F00, "Skip", "skip", "", "", nullptr},
};

// Walked with the same directory start, byte 8, and the same offset base as the Seiko table.
constexpr TTagRow SanyoRows[] = {
    {0x0200, "Special Mode", "", "", "", nullptr}, {0x0201, "JpegQuality", "", "", "", nullptr},
    {0x0202, "Macro", "", "", "", nullptr},        SkipRow(0x0203),
    {0x0204, "DigiZoom", "", "", "", nullptr},     {0x0F00, "DataDump", "", "", "", nullptr},
};

// Only two tags are named. Any other tag in a Minolta note matches no row and is not filed.
constexpr TTagRow MinoltaRows[] = {
    {0x0000, "ModelID", "", "", "", nullptr},
    {0x0E00, "PIMdata", "", "", "", nullptr},
};

} // namespace

// Views over the tables above, passed by ReadMakerNote to the walk, which looks tags up in them
// with IndexOfTag and CodeListOfTag.
const std::span<const TTagRow> NikonType1Table{NikonType1Rows};
const std::span<const TTagRow> NikonType3Table{NikonType3Rows};
const std::span<const TTagRow> OlympusTable{OlympusRows};
const std::span<const TTagRow> CasioType1Table{CasioType1Rows};
const std::span<const TTagRow> CasioQvcTable{CasioQvcRows};
const std::span<const TTagRow> FujifilmTable{FujifilmRows};
const std::span<const TTagRow> CanonTable{CanonRows};
const std::span<const TTagRow> SeikoTable{SeikoRows};
const std::span<const TTagRow> SanyoTable{SanyoRows};
const std::span<const TTagRow> MinoltaTable{MinoltaRows};

// ---------------------------------------------------------------- the walk

TmsInfo::TmsInfo(bool tiffMode, TImageInfo* parent) : TiffMode(tiffMode), Parent(parent)
{
    // In a TIFF the directory data starts at the first directory, not at the TIFF header, so the maker
    // note's place is shifted by that directory's real offset (16 in CR2 files, 8 in most others).
    if (parent)
        M = parent->MakerNoteStart + (tiffMode ? parent->FirstIfdOffset + 8 : 0);
}

namespace {

struct TMakerLayout
{
    std::span<const TTagRow> Table;
    int64_t S = 0;
    int64_t H = 0;
};

} // namespace

// Chooses the table and directory position from the first five upper-cased letters of the make and
// the note's first bytes, then walks. Returns false without walking when there is no parent or the
// make is not one of the eight handled. Every handled make returns true, even when no walk took
// place or the walk stopped on an error.
bool TmsInfo::ReadMakerNote()
{
    if (!Parent)
        return false;
    const std::string& b = Parent->MakerNoteBytes;
    // substr keeps a make shorter than five letters whole; such a make matches no key and falls to
    // the last branch.
    const std::string key = UpperText(Parent->MakeText).substr(0, 5);
    TFormatContext ctx;
    // The formatters read the separator and add their sub-entries to the owner through this
    // context.
    ctx.DecimalSeparator = Parent->DecimalSeparator;
    ctx.CurrentImageInfo = Parent;

    // The owner's byte order. Each walk restores it, so a note's own order does not carry over to
    // later reads of the owner.
    const bool fileOrder = Parent->BigEndian;
    auto walk = [&](std::span<const TTagRow> table, int64_t s, int64_t h) {
        Parent->ReadMakerNoteIfd(b, table, s, h, ctx);
        Parent->BigEndian = fileOrder;
    };
    // True when the note's first bytes equal text; a note shorter than text compares unequal.
    auto begins = [&](std::string_view text) { return b.compare(0, text.size(), text) == 0; };

    if (key == "NIKON") {
        if (begins("Nikon")) {
            // The version byte sits at byte 6. A note of 6 bytes or fewer counts as version 0, and
            // so does any version other than 1 or 2; neither is walked.
            const uint8_t version = b.size() > 6 ? uint8_t(b[6]) : 0;
            if (version == 2) {
                // Only "MM" selects big-endian; any other pair at bytes 10 and 11 gives
                // little-endian.
                Parent->BigEndian = b.compare(10, 2, "MM") == 0;
                // The entry count is at byte 18. The offset base is 19 - 9 + 1 = 11 in the walk's
                // 1-based positions, which is byte 10, where the byte-order mark was read.
                walk(NikonType3Table, 18, 9);
            } else if (version == 1) {
                // Version 1 starts its directory at byte 8, with offsets based on the note's place
                // M in the owner data.
                walk(NikonType1Table, 8, M);
            }
        } else {
            // A note without the "Nikon" prefix has its directory at byte 0.
            walk(NikonType1Table, 0, M - 8);
        }
    } else if (key == "OLYMP") {
        // Eight bytes are compared, the NUL included; notes without that exact header take the
        // older layout below.
        if (begins(std::string_view("OLYMPUS\0", 8))) {
            // The layout of every Olympus camera since about 2003: "OLYMPUS", NUL, the note's own byte
            // order, the version (3); the directory at byte 12, offsets counted from the note's start.
            const bool ii = b.compare(8, 2, "II") == 0, mm = b.compare(8, 2, "MM") == 0;
            // Needs at least 14 bytes, so the count at bytes 12 and 13 exists, and a valid
            // byte-order mark; otherwise nothing is walked.
            if (b.size() >= 14 && (ii || mm)) {
                Parent->BigEndian = mm;
                // Start 12 and h 13 give an offset base of 12 + 1 - 13 + 1 = 1, the note's first
                // byte.
                walk(OlympusTable, 12, 13);
            }
        } else {
            // Older Olympus notes have their directory at byte 8, with offsets based on M.
            walk(OlympusTable, 8, M);
        }
    } else if (key == "CASIO") {
        // QVC notes hold their directory at byte 6; other Casio notes hold it at byte 0.
        if (begins("QVC"))
            walk(CasioQvcTable, 6, M - 2);
        else
            walk(CasioType1Table, 0, M - 8);
    } else if (key == "FUJIF") {
        Parent->BigEndian = false; // Fujifilm maker notes are little-endian in every file
        // Same start and base as the newer Olympus layout: directory at byte 12, offsets from the
        // note's first byte.
        walk(FujifilmTable, 12, 13);
    } else if (key == "CANON") {
        // Canon notes have their directory at byte 0, walked with the same h as headerless Nikon,
        // Casio type 1 and Minolta notes.
        walk(CanonTable, 0, M - 8);
    } else if (key == "SEIKO") {
        walk(SeikoTable, 8, M);
    } else if (key == "SANYO") {
        walk(SanyoTable, 8, M);
    } else if (key == "MINOL") {
        walk(MinoltaTable, 0, M - 8);
    } else {
        // An unhandled make walks nothing and reports false.
        return false;
    }
    return true;
}

// Walks one maker-note directory. Positions here are 1-based: dirPos = s + 1 is the count's place,
// and a stored offset is added to base = s + 2 - h. Values become entries with table id 1 on this
// object. A directory outside the bytes, or a failing formatter, sets the owner's Problem text and
// ends the walk, while an unreadable value only skips its entry.
void TImageInfo::ReadMakerNoteIfd(const std::string& makerBytes, std::span<const TTagRow> table, int64_t s,
                                  int64_t h, TFormatContext& ctx)
{
    // Reads the note in the byte order currently set on this object, which ReadMakerNote may have
    // changed for this walk.
    const TByteReader maker(reinterpret_cast<const uint8_t*>(makerBytes.data()), makerBytes.size(),
                            BigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian);
    // The owner's bytes, used when a value's place falls outside the maker-note bytes.
    const TByteReader owner = Reader();
    const int64_t dirPos = s + 1;
    const int64_t base = dirPos - h + 1;
    auto fail = [&](const std::string& message) {
        // With no Owner the failure is silent, and only the early return remains.
        if (Owner)
            Owner->Problem = "Error Detected = " + message;
    };
    // A negative s would put the directory before the note.
    if (dirPos < 1) {
        fail("maker note directory outside the maker note");
        return;
    }
    // The count is the 16-bit word at byte s; an empty optional means the note is too short to
    // hold it.
    const auto count = maker.U16(uint64_t(dirPos - 1));
    if (!count) {
        fail("maker note directory outside the maker note");
        return;
    }
    for (int64_t i = 0; i < *count; ++i) {
        // Each entry is 12 bytes after the 2-byte count. For example, with s = 12, entry 0 starts
        // at byte 14: the tag is at 14, the type at 16, the count at 18, and the value or its
        // offset at 22.
        const int64_t p = dirPos + 2 + 12 * i;
        // The whole entry must lie inside the note. The first one that does not ends the walk;
        // entries already filed are kept.
        if (!maker.InRange(uint64_t(p - 1), 12)) {
            fail("maker note entry " + std::to_string(i) + " outside the maker note");
            return;
        }
        const uint16_t tag = *maker.U16(uint64_t(p - 1));
        const uint16_t type = *maker.U16(uint64_t(p + 1));
        // Element count times the byte size of the value type, computed in 64 bits.
        const uint64_t byteCount = uint64_t(*maker.U32(uint64_t(p + 3))) * TypeSize(type);
        // Values of up to 4 bytes sit inline at byte p + 7 (1-based p + 8); longer values are
        // found at base plus the stored offset.
        const int64_t valuePos = byteCount <= 4 ? p + 8 : base + int64_t(*maker.U32(uint64_t(p + 7)));
        std::optional<std::string> raw;
        // A position below 1 lies before the note and is not read from it.
        if (valuePos >= 1)
            raw = maker.String(uint64_t(valuePos - 1), byteCount);
        if (!raw) {
            // Some makers keep values outside the maker-note value itself: the same place in the
            // owner's directory data, which the maker-note bytes were copied from.
            const int64_t ownerPos = MakerNoteStart - 1 + valuePos;
            // The same place counted from MakerNoteStart in the owner's data: valuePos 1 maps to
            // MakerNoteStart itself.
            if (ownerPos >= 1)
                raw = owner.String(uint64_t(ownerPos - 1), byteCount);
        }
        if (!raw)
            continue; // the value lies outside every byte held

        const int rowIndex = IndexOfTag(table, tag);
        // A tag with no row still gets a caption and formatted text, but it is never filed, since
        // AddEntry runs only for rows.
        const TTagRow* row = rowIndex >= 0 ? &table[size_t(rowIndex)] : nullptr;
        // A row's non-empty caption wins over its name.
        std::string caption = row ? (*row->Caption ? row->Caption : row->Name) : "Unknown";
        // The comparison ignores case, so captions "skip" and "Skip" both drop the entry.
        if (UpperText(caption) == "SKIP")
            continue;

        std::string text;
        // TIFF type 2 is ASCII: the text is cut at its first NUL and put in quotes. Type 7 holds
        // undefined bytes and is quoted whole. Other types go through FormatValue with the row's
        // format text and the table's code list for the tag.
        if (type == 2)
            text = "\"" + raw->substr(0, raw->find('\0')) + "\"";
        else if (type == 7)
            text = "\"" + *raw + "\"";
        else
            text = FormatValue(*raw, type, row ? row->FormatText : "", CodeListOfTag(table, tag));

        // Reset before each entry, so the flag reflects only the current formatter.
        ctx.SubEntriesAdded = false;
        std::string finalText;
        if (row && row->Formatter) {
            finalText = row->Formatter(text, ctx);
            // A failed formatter stops the whole walk; entries filed before it are kept.
            if (ctx.Failed) {
                fail(ctx.Error);
                return;
            }
        } else {
            // Without a formatter, the text is passed through PrintableText.
            finalText = PrintableText(text);
        }
        if (row) {
            TTagEntry entry = EntryFromRow(*row);
            entry.Caption = caption;
            entry.TableId = 1;
            entry.ValueType = type;
            entry.RawValue = *raw;
            // When the formatter added its own sub-entries, the entry keeps the unformatted text
            // rather than the formatter's result.
            entry.Text = ctx.SubEntriesAdded ? text : finalText;
            // The position is within the maker note, even when the value was read from the owner's
            // data; both numbers are narrowed to 32 bits.
            entry.Position = int32_t(valuePos);
            entry.Length = int32_t(byteCount);
            AddEntry(entry);
        }
    }
}

// ---------------------------------------------------------------- formatters

namespace {

// The elements of a value joined with "-": "1, 2" -> "1-2".
std::string JoinedText(const std::string& text)
{
    std::string out;
    const auto parts = SplitText(text, ", ");
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "-" : "") + parts[i];
    return out;
}

// Names each set bit of the low byte, bit 0 first, joined with ", ". Text that does not parse as
// an integer is returned as it is, and 0 gives an empty text. With the lens names, 6 sets bits 1
// and 2 and gives "D, G".
std::string BitNames(const std::string& text, std::span<const char* const> names)
{
    const auto v = ParseInteger(text);
    if (!v)
        return text;
    std::string out;
    for (size_t bit = 0; bit < names.size(); ++bit)
        if ((*v & 0xFF) & (1 << bit))
            out += (out.empty() ? "" : ", ") + std::string(names[bit]);
    return out;
}

} // namespace

std::string FormatNikonColorMode(const std::string& text, TFormatContext&)
{
    // Type 2 values arrive here quoted, so the five characters after the first are taken:
    // "\"MODE1\"" gives "Mode1 (sRGB)". Any other five characters are returned as they are, and a
    // text of one character or none gives an empty text.
    const std::string mode = text.size() > 1 ? text.substr(1, 5) : std::string();
    if (mode == "MODE1")
        return "Mode1 (sRGB)";
    if (mode == "MODE2")
        return "Mode 2 (Adobe RGB)";
    if (mode == "MODE3")
        return "Mode 3 (sRGB): higher saturation";
    return mode;
}

std::string FormatNikonShootingMode(const std::string& text, TFormatContext&)
{
    // Names by bit number for BitNames: 1 gives "Continuous", and 17, which is bits 0 and 4, gives
    // "Continuous, Exposure Bracketing".
    static const char* const names[] = {"Continuous",
                                        "Delay",
                                        "PC Control",
                                        "Unused",
                                        "Exposure Bracketing",
                                        "Auto ISO",
                                        "White-Balance Bracketing",
                                        "IR Control"};
    return BitNames(text, names);
}

std::string FormatNikonLensType(const std::string& text, TFormatContext&)
{
    // Bit 0 is MF, bit 1 D, bit 2 G and bit 3 VR; higher bits have no name and are ignored.
    static const char* const names[] = {"MF", "D", "G", "VR"};
    return BitNames(text, names);
}

std::string FormatNikonLensInfo(const std::string& text, TFormatContext& ctx)
{
    // The first four comma-separated elements are parsed by ParseFraction, and missing ones stay
    // 0. For example, "180/10, 550/10, 35/10, 56/10" yields 18, 55, 3.5 and 5.6, shown as a focal
    // range, then an aperture range, each number through FixedText with the context's separator.
    const auto parts = SplitText(text, ", ", 64);
    double v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < parts.size(); ++i)
        v[i] = ParseFraction(parts[i]);
    const char sep = ctx.DecimalSeparator;
    return FixedText(v[0], 1, sep) + "-" + FixedText(v[1], 1, sep) + "(mm)  F" + FixedText(v[2], 1, sep) +
           "-F" + FixedText(v[3], 1, sep);
}

std::string FormatNikonIso(const std::string& text, TFormatContext&)
{
    // The first element and its dash are dropped when that element is one digit. For example, "0,
    // 200" becomes "0-200", then "200" and "ISO 200", while "0, 0" gives "Auto". A remainder that
    // does not start with a digit returns the joined text.
    const std::string joined = JoinedText(text);
    const std::string part = joined.size() > 2 ? joined.substr(2) : std::string();
    if (!part.empty() && part[0] >= '0' && part[0] <= '9')
        return part[0] == '0' ? "Auto" : "ISO " + part;
    return joined;
}

std::string FormatOlympusWhiteBalance(const std::string& text, TFormatContext&)
{
    // Looks up the elements joined with "-": "2, 4" becomes "2-4", which gives "Manual - 4000K".
    return LookupCode("1-0:Auto,1-1:Auto,1-2:Auto,1-3:Auto,1-4:Auto,2-2:Manual - 3000K,2-3:Manual - 3700K,"
                      "2-4:Manual - 4000K,2-5:Manual - 4500K,2-6:Manual - 5500K,2-7:Manual - 6500K,"
                      "2-8:Manual - 7500K,3-0:One-touch",
                      JoinedText(text));
}

std::string FormatOlympusSpecialMode(const std::string& text, TFormatContext&)
{
    static const char* const parts[3][2] = {
        {"Shooting mode", "0:Normal,1=Unknown,2:Fast,3:Panorama"},
        {"Sequence Number", "0:No sequence number"},
        {"Panorama Direction", "0:Non-panoramic,1:Left-Right,2:Right-Left,3:Bottom-Top,4:Top-Bottom"},
    };
    // Three fields, each looked up in its own list and joined with ";". A missing field, or one
    // whose lookup gives an empty text, falls back to the text for code 0. For example, "3,0,1"
    // gives "Shooting mode = Panorama;Sequence Number = No sequence number;Panorama Direction =
    // Left-Right".
    const auto fields = SplitText(text, ",");
    std::string out;
    for (size_t i = 0; i < 3; ++i) {
        if (i)
            out += ";";
        std::string caption = i < fields.size() ? LookupCode(parts[i][1], fields[i]) : std::string();
        if (caption.empty())
            caption = LookupCode(parts[i][1], "0");
        out += std::string(parts[i][0]) + " = " + caption;
    }
    return out;
}

namespace {

// One element of a Canon array shown as its own entry. Index counts the array's elements from 0 as the
// camera stores them (element 0 holds the array's byte length).
struct TCanonElement
{
    // Caption of the text entry added for this element.
    const char* Caption;
    // Index into the value's comma-separated fields; an index past the last field adds nothing.
    int Index;
    const char* CodeList; // empty: the element's own text
};

// Elements of maker-note tag 1 that become entries. Those with an empty list are shown as stored,
// so elements 23, 24 and 25 of the focal range appear as three separate numbers.
constexpr TCanonElement CanonCameraSettings[] = {
    {"Macro mode", 1, "1:Macro,2:Normal"},
    {"Self Timer", 2, ""},
    {"Compression Rate", 3, "0:SuperFine,1:Fine,2:Normal,3:Basic,5:SuperFine"},
    {"Flash Mode", 4,
     "0:Not fired,1:Auto,2:On,3:Red-eye,4:Slow sync,5:Auto+red-eye,6:On+red eye,16:External flash"},
    {"Drive Mode", 5, "0:Single,1:Continuous"},
    {"Focus Mode", 7, "0:One-Shot,1:AI Servo,2:AI Focus,3:MF,4:Single,5:Continuous,6:MF"},
    {"Image Size", 10, "0:Large,1:Medium,2:Small,4:5MPixel,5:2 MPixel,6:1.5 MPixel"},
    {"Easy Shoot", 11,
     "0:Full Auto,1:Manual,2:Landscape,3:Fast Shutter,4:Slow "
     "Shutter,5:Night,6:B&W,7:Sepia,8:Portrait,9:Sports,"
     "10:Macro/Close-Up,11:Pan Focus"},
    {"Contrast", 13, "65535:Low,0:Normal,1:High"},
    {"Saturation", 14, "65535:Low,0:Normal,1:High"},
    {"Sharpness", 15, "65535:Low,0:Normal,1:High"},
    {"CCD ISO", 16, "0:Not used,15:auto,16:50,17:100,18:200,19:400"},
    {"Metering Mode", 17, "3:Evaluative,4:Partial,5:Center-weighted"},
    {"AF Point", 19, "12288:None (MF),12289:Auto-selected,12290:Right,12291:Center,12292:Left"},
    {"Exposure Mode", 20,
     "0:\"Easy shooting\" (use field 11),1:Program,2:Tv-priority,3:Av-priority,4:Manual,5:A-DEP"},
    {"Long focal", 23, ""},
    {"Short focal", 24, ""},
    {"Focal Units", 25, ""},
    {"Flash Details", 29, ""},
    {"Focus Mode", 32, "0:Single,1:Continuous"},
};

// Elements of tag 4. The flash-bias codes are unsigned 16-bit patterns, so -1 EV is listed under
// 65504.
constexpr TCanonElement CanonShotInfo[] = {
    {"White balance", 7, "0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Flourescent,5:Flash,6:Custom"},
    {"Sequence Number", 9, ""},
    {"OpticalZoom Step", 10, ""},
    {"AF point", 14, ""},
    {"Flash bias", 15,
     "65472:-2 EV,65484:-1.67 EV,65488:-1.50 EV,65492:-1.33 EV,65504:-1 EV,65516:-0.67 EV,65520:-0.50 EV,"
     "65524:-0.33 EV,0:0 EV,12:0.33 EV,16:0.50 EV,20:0.67 EV,32:1 EV,44:1.33 EV,48:1.50 EV,52:1.67 EV,64:2 "
     "EV"},
    {"Distance", 19, ""},
};

// Indexed by function number; row 0 is never read, since numbers below 1 are skipped. The second
// column of each row is the code list for that function's setting.
constexpr const char* CanonCustomFunctions[16][2] = {
    {"", ""},
    {"Noise Reduction", "0: Off,1: On"},
    {"Shutter AE Lock Button", "0:AF/AE lock,1:AE lock/AF,2:AF/AF lock,3:AE+release/AE+AF"},
    {"Mirror Lockup", "0:Disable,1:Enable"},
    {"Exposure Level", "0:1/2 stop,1:1/3 stop"},
    {"AF Assist", "0:On (auto),1:Off"},
    {"AV Shutter Speed", "0:Automatic,1: 1/200 (fixed)"},
    {"AEB Sequence", "0:0, -, + / Enabled1: 0, -, + / Disabled,2: -, 0, + / Enabled,3: -, 0, + / Disabled"},
    {"Shutter Sync", "0:1st-curtain sync,1: 2nd-curtain sync"},
    {"Lens AF Button", "0:AF stop,1:Operate AF,2:Lock AE and start timer"},
    {"Fill Flash Reduction", "0:Enable,1:Disable"},
    {"Menu Return", "0:Top,1:Previous (volatile),2:Previous"},
    {"Set Button", "0:Not assigned,1:Change quality,2:Change ISO speed,3:Select parameters"},
    {"Sensor Cleaning", "0:Disable,1:Enable"},
    {"Superimposed Display", "0: On,1: Off"},
    {"Shutter Release w/o CF Card", "0:Enable,1:Disable"},
};

// Adds a text entry for each listed element whose text is not blank, and returns the text
// unchanged. Without a current image info it adds nothing and leaves SubEntriesAdded unset, so the
// walk files the formatter's result, which is that same text. For example, a field of 1 at index 1
// gives the entry "Macro mode" with the value "Macro".
std::string AddCanonElements(const std::string& text, TFormatContext& ctx,
                             std::span<const TCanonElement> elements)
{
    if (!ctx.CurrentImageInfo)
        return text;
    const auto fields = SplitText(text, ",");
    for (const auto& e : elements) {
        if (e.Index < 0 || size_t(e.Index) >= fields.size())
            continue;
        const std::string& field = fields[size_t(e.Index)];
        // A coded element shows the lookup result; when that result is blank, no entry is added.
        const std::string value = *e.CodeList ? LookupCode(e.CodeList, field) : field;
        if (!TrimText(value).empty())
            ctx.CurrentImageInfo->AddTextEntry(e.Caption, value, 2);
    }
    // Tells the walk the elements were filed, so the tag's own entry keeps the raw text.
    ctx.SubEntriesAdded = true;
    return text;
}

} // namespace

std::string DecodeCanonCameraSettings(const std::string& text, TFormatContext& ctx)
{
    // Formatter for tag 1, splitting its array into the CanonCameraSettings entries.
    return AddCanonElements(text, ctx, CanonCameraSettings);
}

std::string DecodeCanonShotInfo(const std::string& text, TFormatContext& ctx)
{
    // Formatter for tag 4, splitting its array into the CanonShotInfo entries.
    return AddCanonElements(text, ctx, CanonShotInfo);
}

std::string DecodeCanonCustomFunctions(const std::string& text, TFormatContext& ctx)
{
    if (!ctx.CurrentImageInfo)
        return text;
    const auto fields = SplitText(text, ",");
    // Element 0 is the array's byte length; every later element, the last included, is one function.
    for (size_t i = 1; i < fields.size(); ++i) {
        const auto v = ParseInteger(fields[i]);
        if (!v)
            continue;
        // Each element packs the function number in its high byte and the setting in its low byte.
        // For example, 769 is 3 * 256 + 1, which is function 3, "Mirror Lockup", with setting 1,
        // "Enable".
        const long long function = *v / 256;
        const long long setting = *v % 256;
        // Numbers outside 1 to 15 have no row and are skipped, as are elements that do not parse.
        if (function < 1 || function > 15)
            continue;
        const std::string caption = LookupCode(CanonCustomFunctions[function][1], std::to_string(setting));
        // A setting missing from the function's code list gives no entry.
        if (!caption.empty())
            ctx.CurrentImageInfo->AddTextEntry(CanonCustomFunctions[function][0], caption, 2);
    }
    // Set even when no element gave an entry, so the tag's own entry still keeps the raw text.
    ctx.SubEntriesAdded = true;
    return text;
}
