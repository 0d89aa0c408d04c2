/*
 * Holds two constant tag tables, one for GPS tags and one for all other tags, plus the text
 * helpers that turn a tag's raw value text into display text. Lookups scan a table linearly by tag
 * number: RowOfTag and CodeListOfTag keep the last match and IndexOfTag the first, while kind 2
 * selects the GPS table and every other kind the main one. A row may carry a code list read by
 * LookupCode, a printf-like format text for FormatNumber or FormatString, or a formatter taking
 * the value text and a TFormatContext. The helpers work on single bytes, so only ASCII letters
 * change case and bytes of 128 and above are never trimmed or dropped.
 */
#include "metadata/TagTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Each row gives tag number, name, caption (empty means RowOfTag derives one from the name), a
// comma-separated "value:label" code list, a format text and a formatter function or nullptr.
// IptcRecord and Length are not given here, so they keep their defaults. The closing row with tag
// 0 and name "Unknown" is a catch-all that RowOfTag cuts off before searching.
constexpr TTagRow MainRows[] = {
    {0x0001, "EXIF_InteroperabilityIndex", "", "", "", nullptr},
    {0x0002, "EXIF_InteroperabilityVersion", "", "", "", nullptr},
    {0x000B, "EXIF_ACDComment", "", "", "", nullptr},
    {0x00FE, "EXIF_NewSubfileType", "", "", "", nullptr},
    {0x00FF, "EXIF_SubfileType", "", "", "", nullptr},
    {0x0100, "EXIF_ImageWidth", "", "", "", nullptr},
    {0x0101, "EXIF_ImageLength", "", "", "", nullptr},
    {0x0102, "EXIF_BitsPerSample", "", "", "", nullptr},
    {0x0103, "EXIF_Compression", "", "6:Jpeg,3:Uncompressed,1:TIFF", "", nullptr},
    {0x0106, "EXIF_PhotometricInterpretation", "", "1:Monochrome, 2:RGB, 6:YCbCr", "", nullptr},
    {0x010A, "EXIF_FillOrder", "", "", "", nullptr},
    {0x010D, "EXIF_DocumentName", "", "", "", nullptr},
    {0x010E, "EXIF_ImageDescription", "", "", "", nullptr},
    {0x010F, "EXIF_Make", "", "", "", nullptr},
    {0x0110, "EXIF_Model", "", "", "", nullptr},
    {0x0111, "EXIF_StripOffsets", "", "", "", nullptr},
    {0x0112, "EXIF_Orientation", "", "1:Normal,3:Rotated 180°,6:CounterClockwise 90°,8:Clockwise 90°", "",
     nullptr},
    {0x0115, "EXIF_SamplesPerPixel", "", "", "", nullptr},
    {0x0116, "EXIF_RowsPerStrip", "", "", "", nullptr},
    {0x0117, "EXIF_StripByteCounts", "", "", "", nullptr},
    {0x0118, "EXIF_MinSampleValue", "", "", "", nullptr},
    {0x0119, "EXIF_MaxSampleValue", "", "", "", nullptr},
    {0x011A, "EXIF_XResolution", "", "", "%5.2f", nullptr},
    {0x011B, "EXIF_YResolution", "", "", "%5.2f", nullptr},
    {0x011C, "EXIF_PlanarConfiguration", "", "", "", nullptr},
    {0x011D, "EXIF_PageName", "", "", "", nullptr},
    {0x011E, "EXIF_XPosition", "", "", "", nullptr},
    {0x011F, "EXIF_YPosition", "", "", "", nullptr},
    {0x0120, "EXIF_FreeOffsets", "", "", "", nullptr},
    {0x0121, "EXIF_FreeByteCounts", "", "", "", nullptr},
    {0x0122, "EXIF_GrayReponseUnit", "", "", "", nullptr},
    {0x0123, "EXIF_GrayReponseCurve", "", "", "", nullptr},
    {0x0124, "EXIF_T4Options", "", "", "", nullptr},
    {0x0125, "EXIF_T6Options", "", "", "", nullptr},
    {0x0128, "EXIF_ResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr},
    {0x0129, "EXIF_PageNumber", "", "", "", nullptr},
    {0x012D, "EXIF_TransferFunction", "", "", "", nullptr},
    {0x0131, "EXIF_Software", "", "", "", nullptr},
    {0x0132, "EXIF_DateTime", "", "", "", nullptr},
    {0x013B, "EXIF_Artist", "", "", "", nullptr},
    {0x013C, "EXIF_HostComputer", "", "", "", nullptr},
    {0x013D, "EXIF_Predictor", "", "", "", nullptr},
    {0x013E, "EXIF_WhitePoint", "", "", "", nullptr},
    {0x013F, "EXIF_PrimaryChromaticities", "", "", "", nullptr},
    {0x0140, "EXIF_ColorMap", "", "", "", nullptr},
    {0x0141, "EXIF_HalfToneHints", "", "", "", nullptr},
    {0x0142, "EXIF_TileWidth", "", "", "", nullptr},
    {0x0143, "EXIF_TileLength", "", "", "", nullptr},
    {0x0144, "EXIF_TileOffsets", "", "", "", nullptr},
    {0x0145, "EXIF_TileByteCounts", "", "", "", nullptr},
    {0x014A, "EXIF_SubIFDs", "", "", "", nullptr},
    {0x014C, "EXIF_InkSet", "", "", "", nullptr},
    {0x014D, "EXIF_InkNames", "", "", "", nullptr},
    {0x014E, "EXIF_NumberOfInks", "", "", "", nullptr},
    {0x0150, "EXIF_DotRange", "", "", "", nullptr},
    {0x0151, "EXIF_TargetPrinter", "", "", "", nullptr},
    {0x0152, "EXIF_ExtraSample", "", "", "", nullptr},
    {0x0153, "EXIF_SampleFormat", "", "", "", nullptr},
    {0x0154, "EXIF_SMinSampleValue", "", "", "", nullptr},
    {0x0155, "EXIF_SMaxSampleValue", "", "", "", nullptr},
    {0x0156, "EXIF_TransferRange", "", "", "", nullptr},
    {0x0157, "EXIF_ClipPath", "", "", "", nullptr},
    {0x0158, "EXIF_XClipPathUnits", "", "", "", nullptr},
    {0x0159, "EXIF_YClipPathUnits", "", "", "", nullptr},
    {0x015A, "EXIF_Indexed", "", "", "", nullptr},
    {0x015B, "EXIF_JPEGTables", "", "", "", nullptr},
    {0x015F, "EXIF_OPIProxy", "", "", "", nullptr},
    {0x0200, "EXIF_JPEGProc", "", "", "", nullptr},
    {0x0201, "EXIF_JPEGInterchangeFormat", "", "", "", nullptr},
    {0x0202, "EXIF_JPEGInterchangeFormatLength", "", "", "", nullptr},
    {0x0203, "EXIF_JPEGRestartInterval", "", "", "", nullptr},
    {0x0205, "EXIF_JPEGLosslessPredictors", "", "", "", nullptr},
    {0x0206, "EXIF_JPEGPointTransforms", "", "", "", nullptr},
    {0x0207, "EXIF_JPEGQTables", "", "", "", nullptr},
    {0x0208, "EXIF_JPEGDCTables", "", "", "", nullptr},
    {0x0209, "EXIF_JPEGACTables", "", "", "", nullptr},
    {0x0211, "EXIF_YCbCrCoefficients", "", "", "", nullptr},
    {0x0212, "EXIF_YCbCrSubSampling", "", "", "", nullptr},
    {0x0213, "EXIF_YCbCrPositioning", "", "1:Centered,2:Co-sited", "", nullptr},
    {0x0214, "EXIF_ReferenceBlackWhite", "", "", "", nullptr},
    {0x02BC, "EXIF_ExtensibleMetadataPlatform", "", "", "", nullptr},
    {0x0301, "EXIF_Gamma", "", "", "", nullptr},
    {0x0302, "EXIF_ICCProfileDescriptor", "", "", "", nullptr},
    {0x0303, "EXIF_SRGBRenderingIntent", "", "", "", nullptr},
    {0x0304, "EXIF_ImageTitle", "", "", "", nullptr},
    {0x1000, "EXIF_RelatedImageFileFormat", "", "", "", nullptr},
    {0x1001, "EXIF_RelatedImageWidth", "", "", "", nullptr},
    {0x1002, "EXIF_RelatedImageHeight", "", "", "", nullptr},
    {0x5001, "EXIF_ResolutionXUnit", "", "", "", nullptr},
    {0x5002, "EXIF_ResolutionYUnit", "", "", "", nullptr},
    {0x5003, "EXIF_ResolutionXLengthUnit", "", "", "", nullptr},
    {0x5004, "EXIF_ResolutionYLengthUnit", "", "", "", nullptr},
    {0x5005, "EXIF_PrintFlags", "", "", "", nullptr},
    {0x5006, "EXIF_PrintFlagsVersion", "", "", "", nullptr},
    {0x5007, "EXIF_PrintFlagsCrop", "", "", "", nullptr},
    {0x5008, "EXIF_PrintFlagsBleedWidth", "", "", "", nullptr},
    {0x5009, "EXIF_PrintFlagsBleedWidthScale", "", "", "", nullptr},
    {0x500A, "EXIF_HalftoneLPI", "", "", "", nullptr},
    {0x500B, "EXIF_HalftoneLPIUnit", "", "", "", nullptr},
    {0x500C, "EXIF_HalftoneDegree", "", "", "", nullptr},
    {0x500D, "EXIF_HalftoneShape", "", "", "", nullptr},
    {0x500E, "EXIF_HalftoneMisc", "", "", "", nullptr},
    {0x500F, "EXIF_HalftoneScreen", "", "", "", nullptr},
    {0x5010, "EXIF_JPEGQuality", "", "", "", nullptr},
    {0x5011, "EXIF_GridSize", "", "", "", nullptr},
    {0x5012, "EXIF_ThumbnailFormat", "", "", "", nullptr},
    {0x5013, "EXIF_ThumbnailWidth", "", "", "", nullptr},
    {0x5014, "EXIF_ThumbnailHeight", "", "", "", nullptr},
    {0x5015, "EXIF_ThumbnailColorDepth", "", "", "", nullptr},
    {0x5016, "EXIF_ThumbnailPlanes", "", "", "", nullptr},
    {0x5017, "EXIF_ThumbnailRawBytes", "", "", "", nullptr},
    {0x5018, "EXIF_ThumbnailSize", "", "", "", nullptr},
    {0x5019, "EXIF_ThumbnailCompressedSize", "", "", "", nullptr},
    {0x501A, "EXIF_ColorTransferFunction", "", "", "", nullptr},
    {0x501B, "EXIF_ThumbnailData", "", "", "", nullptr},
    {0x5020, "EXIF_ThumbnailImageWidth", "", "", "", nullptr},
    {0x5021, "EXIF_ThumbnailImageHeight", "", "", "", nullptr},
    {0x5022, "EXIF_ThumbnailBitsPerSample", "", "", "", nullptr},
    {0x5023, "EXIF_ThumbnailCompression", "", "", "", nullptr},
    {0x5024, "EXIF_ThumbnailPhotometricInterp", "", "", "", nullptr},
    {0x5025, "EXIF_ThumbnailImageDescription", "", "", "", nullptr},
    {0x5026, "EXIF_ThumbnailEquipMake", "", "", "", nullptr},
    {0x5027, "EXIF_ThumbnailEquipModel", "", "", "", nullptr},
    {0x5028, "EXIF_ThumbnailStripOffsets", "", "", "", nullptr},
    {0x5029, "EXIF_ThumbnailOrientation", "", "", "", nullptr},
    {0x502A, "EXIF_ThumbnailSamplesPerPixel", "", "", "", nullptr},
    {0x502B, "EXIF_ThumbnailRowsPerStrip", "", "", "", nullptr},
    {0x502C, "EXIF_ThumbnailStripBytesCount", "", "", "", nullptr},
    {0x502D, "EXIF_ThumbnailResolutionX", "", "", "", nullptr},
    {0x502E, "EXIF_ThumbnailResolutionY", "", "", "", nullptr},
    {0x502F, "EXIF_ThumbnailPlanarConfig", "", "", "", nullptr},
    {0x5030, "EXIF_ThumbnailResolutionUnit", "", "", "", nullptr},
    {0x5031, "EXIF_ThumbnailTransferFunction", "", "", "", nullptr},
    {0x5032, "EXIF_ThumbnailSoftwareUsed", "", "", "", nullptr},
    {0x5033, "EXIF_ThumbnailDateTime", "", "", "", nullptr},
    {0x5034, "EXIF_ThumbnailArtist", "", "", "", nullptr},
    {0x5035, "EXIF_ThumbnailWhitePoint", "", "", "", nullptr},
    {0x5036, "EXIF_ThumbnailPrimaryChromaticities", "", "", "", nullptr},
    {0x5037, "EXIF_ThumbnailYCbCrCoefficients", "", "", "", nullptr},
    {0x5038, "EXIF_ThumbnailYCbCrSubsampling", "", "", "", nullptr},
    {0x5039, "EXIF_ThumbnailYCbCrPositioning", "", "", "", nullptr},
    {0x503A, "EXIF_ThumbnailRefBlackWhite", "", "", "", nullptr},
    {0x503B, "EXIF_ThumbnailCopyRight", "", "", "", nullptr},
    {0x5090, "EXIF_LuminanceTable", "", "", "", nullptr},
    {0x5091, "EXIF_ChrominanceTable", "", "", "", nullptr},
    {0x5100, "EXIF_FrameDelay", "", "", "", nullptr},
    {0x5101, "EXIF_LoopCount", "", "", "", nullptr},
    {0x5110, "EXIF_PixelUnit", "", "", "", nullptr},
    {0x5111, "EXIF_PixelPerUnitX", "", "", "", nullptr},
    {0x5112, "EXIF_PixelPerUnitY", "", "", "", nullptr},
    {0x5113, "EXIF_PaletteHistogram", "", "", "", nullptr},
    {0x800D, "EXIF_ImageID", "", "", "", nullptr},
    {0x80E3, "EXIF_Matteing", "", "", "", nullptr},
    {0x80E4, "EXIF_DataType", "", "", "", nullptr},
    {0x80E5, "EXIF_ImageDepth", "", "", "", nullptr},
    {0x80E6, "EXIF_TileDepth", "", "", "", nullptr},
    {0x828D, "EXIF_CFARepeatPatternDim", "", "", "", nullptr},
    {0x828E, "EXIF_CFAPattern", "", "", "", nullptr},
    {0x828F, "EXIF_BatteryLevel", "", "", "", nullptr},
    {0x8298, "EXIF_Copyright", "", "", "", nullptr},
    {0x829A, "EXIF_ExposureTime", "", "", "%s sec", nullptr},
    {0x829D, "EXIF_FNumber", "", "", "F%0.1f", nullptr},
    {0x83BB, "EXIF_IPTC/NAA", "IPTC/NAA", "", "", nullptr},
    {0x84E3, "EXIF_IT8RasterPadding", "", "", "", nullptr},
    {0x84E5, "EXIF_IT8ColorTable", "", "", "", nullptr},
    {0x8649, "EXIF_ImageResourceInformation", "", "", "", nullptr},
    {0x8769, "EXIF_ExifOffset", "", "", "", nullptr},
    {0x8773, "EXIF_InterColorProfile", "", "", "", nullptr},
    {0x8822, "EXIF_ExposureProgram", "",
     "0:Unidentified,1:Manual,2:Normal,3:Aperture priority,4:Shutter "
     "priority,5:Creative(slow),6:Action(high-speed),7:Portrait mode,8:Landscape mode",
     "", nullptr},
    {0x8824, "EXIF_SpectralSensitivity", "", "", "", nullptr},
    {0x8825, "EXIF_GPSInfo", "", "", "", nullptr},
    {0x8827, "EXIF_ISOSpeedRatings", "", "", "", nullptr},
    {0x8828, "EXIF_OECF", "", "", "", nullptr},
    {0x8829, "EXIF_Interlace", "", "", "", nullptr},
    {0x882A, "EXIF_TimeZoneOffset", "", "", "", nullptr},
    {0x882B, "EXIF_SelfTimerMode", "", "", "", nullptr},
    {0x9000, "EXIF_ExifVersion", "", "", "", nullptr},
    {0x9003, "EXIF_DateTimeOriginal", "", "", "", nullptr},
    {0x9004, "EXIF_DateTimeDigitized", "", "", "", nullptr},
    {0x9101, "EXIF_ComponentsConfiguration", "", "", "", FormatComponents},
    {0x9102, "EXIF_CompressedBitsPerPixel", "", "", "", nullptr},
    {0x9201, "EXIF_ShutterSpeedValue", "", "", "", FormatShutterSpeed},
    {0x9202, "EXIF_ApertureValue", "", "", "F%0.1f", nullptr},
    {0x9203, "EXIF_BrightnessValue", "", "", "", nullptr},
    {0x9204, "EXIF_ExposureBiasValue", "", "", "", nullptr},
    {0x9205, "EXIF_MaxApertureValue", "", "", "F%0.1f", nullptr},
    {0x9206, "EXIF_SubjectDistance", "", "", "", nullptr},
    {0x9207, "EXIF_MeteringMode", "",
     "0:Unknown,1:Average,2:Center,3:Spot,4:MultiSpot,5:MultiSegment,6:Partial", "", nullptr},
    {0x9208, "EXIF_LightSource", "",
     "0:Unidentified,1:Daylight,2:Fluorescent,3:Tungsten,10:Flash,17:Std A,18:Std B,19:Std C", "", nullptr},
    {0x9209, "EXIF_Flash", "", "", "", FormatFlash},
    {0x920A, "EXIF_FocalLength", "", "", "%5.2f mm", nullptr},
    {0x920B, "EXIF_FlashEnergy", "", "", "", nullptr},
    {0x920C, "EXIF_SpatialFrequencyResponse", "", "", "", nullptr},
    {0x920D, "EXIF_Noise", "", "", "", nullptr},
    {0x920E, "EXIF_FocalPlaneXResolution", "", "", "", nullptr},
    {0x920F, "EXIF_FocalPlaneYResolution", "", "", "", nullptr},
    {0x9210, "EXIF_FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr},
    {0x9211, "EXIF_ImageNumber", "", "", "", nullptr},
    {0x9212, "EXIF_SecurityClassification", "", "", "", nullptr},
    {0x9213, "EXIF_ImageHistory", "", "", "", nullptr},
    {0x9214, "EXIF_SubjectLocation", "", "", "", nullptr},
    {0x9215, "EXIF_ExposureIndex", "", "", "", nullptr},
    {0x9216, "EXIF_TIFF/EPStandardID", "", "", "", nullptr},
    {0x9217, "EXIF_SensingMethod", "", "", "", nullptr},
    {0x923F, "EXIF_StoNits", "", "", "", nullptr},
    {0x927C, "EXIF_MakerNote", "", "", "", nullptr},
    {0x9286, "EXIF_UserComment", "", "", "", FormatUserComment},
    {0x9290, "EXIF_SubSecTime", "", "", "", nullptr},
    {0x9291, "EXIF_SubSecTimeOriginal", "", "", "", nullptr},
    {0x9292, "EXIF_SubSecTimeDigitized", "", "", "", nullptr},
    {0x953C, "EXIF_ImageSourceData", "", "", "", nullptr},
    {0x9C9B, "EXIF_XPTitle", "", "", "", nullptr},
    {0x9C9C, "EXIF_XPComment", "", "", "", nullptr},
    {0x9C9D, "EXIF_XPAuthor", "", "", "", nullptr},
    {0x9C9E, "EXIF_XPKeywords", "", "", "", nullptr},
    {0x9C9F, "EXIF_XPSubject", "", "", "", nullptr},
    {0xA000, "EXIF_FlashPixVersion", "", "", "", nullptr},
    {0xA001, "EXIF_ColorSpace", "", "0:sBW,1:sRGB", "", nullptr},
    {0xA002, "EXIF_ExifImageWidth", "", "", "", nullptr},
    {0xA003, "EXIF_ExifImageHeight", "", "", "", nullptr},
    {0xA004, "EXIF_RelatedSoundFile", "", "", "", nullptr},
    {0xA005, "EXIF_InteroperabilityOffset", "", "", "", nullptr},
    {0xA20B, "EXIF_FlashEnergy", "", "", "", nullptr},
    {0xA20C, "EXIF_SpatialFrequencyResponse", "", "", "", nullptr},
    {0xA20E, "EXIF_FocalPlaneXResolution", "", "", "", nullptr},
    {0xA20F, "EXIF_FocalPlaneYResolution", "", "", "", nullptr},
    {0xA210, "EXIF_FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter", "", nullptr},
    {0xA211, "EXIF_ImageNumber", "", "", "", nullptr},
    {0xA212, "EXIF_SecurityClassification", "", "", "", nullptr},
    {0xA213, "EXIF_ImageHistory", "", "", "", nullptr},
    {0xA214, "EXIF_SubjectLocation", "", "", "", nullptr},
    {0xA215, "EXIF_ExposureIndex", "", "", "", nullptr},
    {0xA216, "EXIF_TIFF/EPStandardID", "TIFF/EPStandardID", "", "", nullptr},
    {0xA217, "EXIF_SensingMethod", "",
     "0:Unknown,1:MonochromeArea,2:OneChipColorArea,3:TwoChipColorArea,4:ThreeChipColorArea,5:"
     "ColorSequentialArea,6:MonochromeLinear,7:TriLinear,8:ColorSequentialLinear",
     "", nullptr},
    {0xA300, "EXIF_FileSource", "", "1:Unknown,3:Digital Still Camera", "", nullptr},
    {0xA301, "EXIF_SceneType", "", "0:Unknown,1:Directly Photographed", "", nullptr},
    {0xA302, "EXIF_CFAPattern", "", "", "", nullptr},
    {0xA401, "EXIF_CustomRendered", "", "0:Normal process,1:Custom process", "", nullptr},
    {0xA402, "EXIF_ExposureMode", "", "0:Auto,1:Manual,2:Auto bracket", "", nullptr},
    {0xA403, "EXIF_WhiteBalance", "", "0:Auto,1:Manual", "", nullptr},
    {0xA404, "EXIF_DigitalZoomRatio", "", "", "", nullptr},
    {0xA405, "EXIF_FocalLengthin35mmFilm", "Focal Length in 35mm Film", "", "%5.2f mm", nullptr},
    {0xA406, "EXIF_SceneCaptureType", "", "0:Standard,1:Landscape,2:Portrait,3:Night scene", "", nullptr},
    {0xA407, "EXIF_GainControl", "", "0:None,1:Low gain up,2:High gain up,3:Low gain down,4:High gain down",
     "", nullptr},
    {0xA408, "EXIF_Contrast", "", "0:Normal,1:Soft,2:Hard", "", nullptr},
    {0xA409, "EXIF_Saturation", "", "0:Normal,1:Low,2:High", "", nullptr},
    {0xA40A, "EXIF_Sharpness", "", "0:Normal,1:Soft,2:Hard", "", nullptr},
    {0xA40B, "EXIF_DeviceSettingDescription", "", "", "", nullptr},
    {0xA40C, "EXIF_SubjectDistanceRange", "", "0:Unknown,1:Macro,2:Close view,3:Distant view", "", nullptr},
    {0xA420, "EXIF_ImageUniqueID", "", "", "", nullptr},
    {0x0000, "Unknown", "", "", "", nullptr},
};

// Unlike the main table there is no closing catch-all row: tag 0 is a real GPS entry, which is why
// RowOfTag searches this table whole.
constexpr TTagRow GpsRows[] = {
    {0x0000, "EXIF_GPSVersionID", "", "", "", nullptr},
    {0x0001, "EXIF_GPSLatitudeRef", "", "", "", nullptr},
    {0x0002, "EXIF_GPSLatitude", "", "", "", FormatGpsPosition},
    {0x0003, "EXIF_GPSLongitudeRef", "", "", "", nullptr},
    {0x0004, "EXIF_GPSLongitude", "", "", "", FormatGpsPosition},
    {0x0005, "EXIF_GPSAltitudeRef", "", "0:Sealevel", "", nullptr},
    {0x0006, "EXIF_GPSAltitude", "", "", "", nullptr},
    {0x0007, "EXIF_GPSTimeStamp", "", "", "", FormatGpsTime},
    {0x0008, "EXIF_GPSSatellites", "", "", "", nullptr},
    {0x0009, "EXIF_GPSStatus", "", "", "", nullptr},
    {0x000A, "EXIF_GPSMeasureMode", "", "", "", nullptr},
    {0x000B, "EXIF_GPSDOP", "", "", "", nullptr},
    {0x000C, "EXIF_GPSSpeedRef", "", "", "", nullptr},
    {0x000D, "EXIF_GPSSpeed", "", "", "", nullptr},
    {0x000E, "EXIF_GPSTrackRef", "", "", "", nullptr},
    {0x000F, "EXIF_GPSTrack", "", "", "", nullptr},
    {0x0010, "EXIF_GPSImgDirectionRef", "", "", "", nullptr},
    {0x0011, "EXIF_GPSImgDirection", "", "", "", nullptr},
    {0x0012, "EXIF_GPSMapDatum", "", "", "", nullptr},
    {0x0013, "EXIF_GPSDestLatitudeRef", "", "", "", nullptr},
    {0x0014, "EXIF_GPSDestLatitude", "", "", "", FormatGpsPosition},
    {0x0015, "EXIF_GPSDestLongitudeRef", "", "", "", nullptr},
    {0x0016, "EXIF_GPSDestLongitude", "", "", "", FormatGpsPosition},
    {0x0017, "EXIF_GPSDestBearingRef", "", "", "", nullptr},
    {0x0018, "EXIF_GPSDestBearing", "", "", "", nullptr},
    {0x0019, "EXIF_GPSDestDistanceRef", "", "", "", nullptr},
    {0x001A, "EXIF_GPSDestDistance", "", "", "", nullptr},
    {0x001B, "EXIF_GPSProcessingMode", "", "", "", nullptr},
    {0x001C, "EXIF_GPSAreaInformation", "", "", "", nullptr},
    {0x001D, "EXIF_GPSDateStamp", "", "", "", nullptr},
    {0x001E, "EXIF_GPSDifferential", "", "", "", nullptr},
};

} // namespace

// Spans over the arrays above, so callers get a table's rows and size without seeing the arrays
// themselves.
const std::span<const TTagRow> MainTagTable{MainRows};
const std::span<const TTagRow> GpsTagTable{GpsRows};

// Kind 2 gives the GPS table; any other value, including 0 or a negative one, gives the main
// table.
std::span<const TTagRow> TableOfKind(int kind)
{
    return kind == 2 ? GpsTagTable : MainTagTable;
}

// Size in bytes of one value of a TIFF field type code, read from a 13-entry table: type 3 gives
// 2, type 5 gives 8. Code 0 and every code of 13 or more give 0, so an unknown type reads as
// zero-sized.
uint32_t TypeSize(uint16_t type)
{
    static constexpr uint32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

// Copies one constant row into a TTagEntry; with deriveCaption an empty caption is filled from the
// name by SpacedCaption, so "EXIF_ExposureTime" gets "EXIF_ Exposure Time".
TTagEntry EntryFromRow(const TTagRow& row, bool deriveCaption)
{
    TTagEntry e;
    e.Tag = row.Tag;
    e.Name = row.Name;
    e.Caption = row.Caption;
    if (deriveCaption && e.Caption.empty())
        e.Caption = SpacedCaption(e.Name);
    e.CodeList = row.CodeList;
    e.FormatText = row.FormatText;
    e.Formatter = row.Formatter;
    e.IptcRecord = row.IptcRecord;
    e.Length = row.Length;
    return e;
}

// Returns the entry for a tag of the given kind with a derived caption, or EmptyTagEntry when no
// row matches; on the main table tag 0 thus finds nothing rather than the "Unknown" row.
TTagEntry RowOfTag(uint16_t tag, int kind)
{
    auto table = TableOfKind(kind);
    if (kind != 2)
        table = table.first(table.size() - 1); // the closing "Unknown" row is no answer
    // Searched from the end, so if a tag number appeared in two rows the later one would win.
    for (size_t i = table.size(); i-- > 0;)
        if (table[i].Tag == tag)
            return EntryFromRow(table[i], true);
    return EmptyTagEntry;
}

// Index of the first row with this tag, or -1. Unlike RowOfTag it keeps the closing row, so tag 0
// on the main table returns that row's index.
int IndexOfTag(std::span<const TTagRow> table, uint16_t tag)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].Tag == tag)
            return int(i);
    return -1;
}

// Same backward search as RowOfTag but over the whole span given; a missing tag and a row with no
// code list both give an empty string.
std::string CodeListOfTag(std::span<const TTagRow> table, uint16_t tag)
{
    for (size_t i = table.size(); i-- > 0;)
        if (table[i].Tag == tag)
            return table[i].CodeList;
    return {};
}

// Puts a space before each uppercase letter that follows a non-uppercase character, from index 2
// on: "EXIF_FNumber" becomes "EXIF_ FNumber" and "EXIF_ISOSpeedRatings" becomes "EXIF_ ISOSpeed
// Ratings", since runs of capitals stay together.
std::string SpacedCaption(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i >= 2 && c >= 'A' && c <= 'Z' && !(name[i - 1] >= 'A' && name[i - 1] <= 'Z'))
            out += ' ';
        out += c;
    }
    return out;
}

// Drops every byte up to and including the space (all ASCII control bytes too) from both ends; the
// uint8_t cast keeps bytes of 128 and above. All-blank text gives an empty string.
std::string TrimText(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && uint8_t(text[b]) <= ' ')
        ++b;
    while (e > b && uint8_t(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

// Only ASCII a to z change; other bytes, multibyte UTF-8 included, are copied unchanged.
std::string UpperText(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Only ASCII A to Z change; other bytes are copied unchanged.
std::string LowerText(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Splits at every occurrence of sep and always returns at least one part: empty text gives one
// empty part, and adjacent separators give empty parts between them. "1/2, 3/4" with ", " gives
// "1/2" and "3/4".
std::vector<std::string> SplitText(std::string_view text, std::string_view sep, size_t maxPart)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        std::string part(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        // The first part is never cut; each later part is cut to maxPart bytes when maxPart is
        // above 0, so maxPart 0 means no limit.
        if (!parts.empty() && maxPart > 0 && part.size() > maxPart)
            part.resize(maxPart);
        parts.push_back(std::move(part));
        if (at == std::string_view::npos)
            break;
        start = at + sep.size();
    }
    return parts;
}

// Accepts a whole trimmed text as a decimal integer with an optional leading '+', which from_chars
// alone rejects. " 42 " gives 42; "12abc", empty text or a value outside long long give nullopt.
std::optional<long long> ParseInteger(std::string_view text)
{
    const std::string t = TrimText(text);
    if (t.empty())
        return std::nullopt;
    const char* first = t.data();
    if (*first == '+')
        ++first;
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size())
        return std::nullopt;
    return v;
}

// Finds the label for a code in a "value:label" list: code " 3 " in "1:Normal,3:Rotated 180°"
// gives "Rotated 180°". A code not in the list gives an empty string, as does one with an empty
// label.
std::string LookupCode(std::string_view codeList, std::string_view code)
{
    const std::string key = "," + TrimText(code) + ":";
    // Commas on both sides make the key match a whole value only, so code 3 does not hit "13:",
    // and the trailing comma ends the last label.
    const std::string list = "," + std::string(codeList) + ",";
    const size_t at = list.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    // The trailing comma added above means this find always succeeds, so substr never runs to
    // npos.
    return list.substr(from, list.find(',', from) - from);
}

namespace {

// Like ParseInteger but for a double; from_chars accepts "inf" and "nan", so isfinite rejects them
// here and every result is finite.
std::optional<double> ParseNumber(std::string_view text)
{
    const std::string t = TrimText(text);
    if (t.empty())
        return std::nullopt;
    const char* first = t.data();
    if (*first == '+')
        ++first;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

// Reads "n/d" or a mixed "w n/d" into a double: "10/4" gives 2.5 and "1 1/2" gives (1*2+1)/2 =
// 1.5. Any text it cannot read gives 0, so callers cannot tell failure from a true zero.
double ParseFraction(std::string_view text)
{
    std::string t = TrimText(text);
    double whole = 0;
    const size_t blank = t.find(' ');
    // A blank splits off the whole part; the rest is trimmed again so extra blanks between the
    // parts are allowed.
    if (blank != std::string::npos) {
        const auto w = ParseNumber(t.substr(0, blank));
        if (!w)
            return 0;
        whole = *w;
        t = TrimText(t.substr(blank + 1));
    }
    const size_t slash = t.find('/');
    // Text without a slash is no fraction, so a plain "5" gives 0, as do a zero or unreadable
    // denominator.
    if (slash == std::string::npos)
        return 0;
    const auto n = ParseNumber(t.substr(0, slash));
    const auto d = ParseNumber(t.substr(slash + 1));
    if (!n || !d || *d == 0)
        return 0;
    return (whole * *d + *n) / *d;
}

// Drops each byte below 32, control bytes such as NUL or newline, and keeps all others.
std::string PrintableText(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (uint8_t(c) >= 32)
            out += c;
    return out;
}

// Prints a value with a fixed number of decimals and the given decimal separator; NaN and infinity
// print as zero.
std::string FixedText(double value, int decimals, char decimalSeparator)
{
    if (!std::isfinite(value))
        value = 0;
    // Buffer for the fixed form of the largest double plus decimals; if to_chars still runs out of
    // room the result is "0".
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return "0";
    std::string s(buf, ptr);
    // A value that rounds to zero keeps no sign: -0.001 with 2 decimals gives "-0.00", which
    // becomes "0.00".
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-')
        s.erase(0, 1); // no "-0.00"
    for (char& c : s)
        if (c == '.')
            c = decimalSeparator;
    return s;
}

namespace {

// One "%[flags][width][.precision]conv" of a format text, applied to a number.
std::string ConvertNumber(std::string_view format, char conv, double value, char sep)
{
    // Reads flags as printf does: '-' pads on the right, '0' pads with zeros, '+' forces a sign; a
    // ' ' flag is accepted and has no effect.
    bool left = false, zero = false, plus = false;
    size_t i = 0;
    while (i < format.size() &&
           (format[i] == '-' || format[i] == '0' || format[i] == '+' || format[i] == ' ')) {
        left |= format[i] == '-';
        zero |= format[i] == '0';
        plus |= format[i] == '+';
        ++i;
    }
    // Width and precision stop taking digits once they reach 100 and 30, which bounds a runaway
    // digit string.
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && width < 100)
        width = width * 10 + (format[i++] - '0');
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
        precision = 0;
        ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9' && precision < 30)
            precision = precision * 10 + (format[i++] - '0');
    }
    std::string body;
    // 'd' rounds with nearbyint, so in the default rounding mode 2.5 gives 2; other conversions
    // print fixed with 2 decimals when no precision is given.
    if (conv == 'd')
        body = FixedText(std::nearbyint(value), 0, sep);
    else
        body = FixedText(value, precision < 0 ? 2 : precision, sep);
    if (plus && !body.empty() && body[0] != '-')
        body.insert(0, "+");
    // Pads to width: "%5.2f" with 3.14159 gives "3.14" padded to " 3.14", and "%05.1f" with -2.5
    // gives "-02.5", the zeros going after the sign. With 'd' and a precision the '0' flag is
    // ignored and spaces are used.
    if (int(body.size()) < width) {
        const size_t pad = size_t(width) - body.size();
        if (left)
            body.append(pad, ' ');
        else if (zero && !(precision >= 0 && conv == 'd'))
            body.insert(body[0] == '-' || body[0] == '+' ? 1 : 0, pad, '0');
        else
            body.insert(0, pad, ' ');
    }
    return body;
}

} // namespace

std::string FormatNumber(std::string_view format, double value, char decimalSeparator)
{
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ 0123456789.").find(format[j]) != std::string_view::npos)
            ++j;
        // A '%' whose spec runs to the end with no conversion letter is copied as it is.
        if (j >= format.size()) {
            out += format.substr(i);
            break;
        }
        const char conv = format[j];
        // 'g', 'e' and 'n' all print as fixed-point; an unknown conversion such as 's' is left in
        // the output with its spec.
        if (conv == '%')
            out += '%';
        else if (conv == 'd' || conv == 'f' || conv == 'n' || conv == 'g' || conv == 'e')
            out += ConvertNumber(format.substr(i + 1, j - i - 1), conv == 'd' ? 'd' : 'f', value,
                                 decimalSeparator);
        else
            out += format.substr(i, j - i + 1);
        i = j;
    }
    return out;
}

// Replaces only the first "%s" with the text: "%s sec" with "1/125" gives "1/125 sec". A format
// without "%s" is returned unchanged and the text dropped.
std::string FormatString(std::string_view format, std::string_view text)
{
    std::string out(format);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, text);
    return out;
}

// Reads at most the first 4 bytes as codes 1 to 6 and joins their names; other bytes, 0 included,
// add nothing. Bytes 1, 2, 3, 0 give "YCbCr".
std::string FormatComponents(const std::string& text, TFormatContext&)
{
    static const char* const names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    std::string out;
    for (size_t i = 0; i < text.size() && i < 4; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c >= 1 && c <= 6)
            out += names[c];
    }
    return out;
}

std::string FormatShutterSpeed(const std::string& text, TFormatContext& ctx)
{
    const double v = ParseFraction(text);
    const double t = 1 / std::exp(v * std::log(2.0));
    std::string out = FormatNumber("%4.4f sec", t, ctx.DecimalSeparator);
    // The reciprocal form is added only for times up to half a second, where 1/t is at least 2.
    if (t <= 0.5 && t > 0)
        out += " (1/" + FixedText(std::nearbyint(1 / t), 0, ctx.DecimalSeparator) + ")";
    return out;
}

// Decodes the value as bit fields: bit 0 on or off, bits 1 and 2 the return state, bits 3 and 4
// the mode, then bits 5 and 6. 25 (16+8+1) gives "On, auto mode"; 7 (4+2+1) gives "On, strobe
// return".
std::string FormatFlash(const std::string& text, TFormatContext& ctx)
{
    const auto v = ParseInteger(text);
    // A value that is not an integer sets Failed and Error on the context and comes back unchanged
    // as the display text.
    if (!v) {
        ctx.Failed = true;
        ctx.Error = "'" + text + "' is not a valid integer value";
        return text;
    }
    const long long f = *v;
    std::string out = (f & 1) ? "On" : "Off";
    switch (f & 6) {
    case 2:
        out += ", UNKNOWN";
        break;
    case 4:
        out += ", no strobe return";
        break;
    case 6:
        out += ", strobe return";
        break;
    }
    switch (f & 24) {
    case 8:
        out += ", forced";
        break;
    case 16:
        out += ", surpressed";
        break;
    case 24:
        out += ", auto mode";
        break;
    }
    if (f & 32)
        out += ", no flash function";
    if (f & 64)
        out += ", red-eye reduction";
    return out;
}

// Drops the first 8 bytes and keeps the rest; a value of 8 bytes or fewer gives an empty string.
std::string FormatUserComment(const std::string& text, TFormatContext&)
{
    return text.size() > 8 ? text.substr(8) : std::string();
}

namespace {

// Always returns three values: the text is split on ", ", each part read with ParseFraction, and
// missing or unreadable parts stay 0. Parts after the first are cut to 64 bytes.
std::vector<double> ThreeFractions(const std::string& text)
{
    const auto parts = SplitText(text, ", ", 64);
    std::vector<double> v(3, 0.0);
    for (size_t i = 0; i < 3 && i < parts.size(); ++i)
        v[i] = ParseFraction(parts[i]);
    return v;
}

} // namespace

// Prints degrees, minutes and seconds rounded to whole numbers: "51/1, 3075/100, 0/1" gives 51,
// 30.75 and 0, then "51 Degrees 30 Minutes 45 Seconds".
std::string FormatGpsPosition(const std::string& text, TFormatContext& ctx)
{
    auto v = ThreeFractions(text);
    // Zero seconds mean the minutes may carry a fraction: its part times 60 (written 100 * 0.6)
    // becomes the seconds, 0.75 giving 45, and the minutes keep their whole part.
    if (v[2] == 0) {
        v[2] = (v[1] - std::trunc(v[1])) * 100 * 0.6;
        v[1] = std::trunc(v[1]);
    }
    const char sep = ctx.DecimalSeparator;
    return FixedText(v[0], 0, sep) + " Degrees " + FixedText(v[1], 0, sep) + " Minutes " +
           FixedText(v[2], 0, sep) + " Seconds";
}

// Joins three rounded values with colons and no zero padding: "14/1, 30/1, 5/1" gives "14:30:5".
std::string FormatGpsTime(const std::string& text, TFormatContext& ctx)
{
    const auto v = ThreeFractions(text);
    const char sep = ctx.DecimalSeparator;
    return FixedText(v[0], 0, sep) + ":" + FixedText(v[1], 0, sep) + ":" + FixedText(v[2], 0, sep);
}
