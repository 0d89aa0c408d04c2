// TIOParamsVals: the metadata record of one image (format details, Exif, GPS, XP, thumbnail, maker
// note, JPEG markers, IPTC, XMP). The readers fill it, the panels read and change its fields directly,
// the writers put it back into files.
#pragma once

#include "metadata/ByteReader.h"
#include "metadata/IptcList.h"
#include "metadata/MarkerList.h"
#include "metadata/TagsHandler.h"
#include "metadata/TiffTree.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The image input/output object that owns a record. It hears about DPI changes so that an attached
// image view can follow them.
class TIOParamsOwner
{
public:
    virtual void DpiChanged(int32_t dpiX, int32_t dpiY) { (void)dpiX, (void)dpiY; }

protected:
    ~TIOParamsOwner() = default;
};

// The Exif thumbnail as the file stores it (the JPEG bytes of the Exif block's second directory);
// imaging/ decodes it only when something shows it, so saving never writes back a turned copy.
struct TExifThumbnail
{
    std::vector<uint8_t> Data;

    bool Empty() const { return Data.empty(); }
    void Clear() { Data.clear(); }
};

// A TIFF entry of the last read that the record has no field for. Kept so that a save puts it back
// instead of dropping it.
struct TRawTiffEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Value;                  // count x type size bytes, as stored
    TByteOrder Order = TByteOrder::LittleEndian; // order of the numbers in Value

    bool operator==(const TRawTiffEntry&) const = default;
};

// Everything of the last read's Exif block that has no field: unmodelled entries of the four
// directories, and the maker note exactly as stored (the maker-note block keeps only notes that start
// with a directory, and moves their values).
struct TRawExifTags
{
    std::vector<TRawTiffEntry> Ifd0;
    std::vector<TRawTiffEntry> Exif;
    std::vector<TRawTiffEntry> Gps;
    std::vector<TRawTiffEntry> Interop;

    std::vector<uint8_t> MakerNote;                       // tag 37500's bytes, empty when the block had none
    uint16_t MakerNoteType = 7;                           // UNDEFINED as a rule
    TByteOrder MakerNoteOrder = TByteOrder::LittleEndian; // order of the Exif block it came from
    // Offset of the maker note from the TIFF header it was read from: many maker notes hold offsets
    // that count from that header, so a writer that moves the note must know where it stood.
    uint64_t MakerNoteOffset = 0;

    bool Empty() const
    {
        return Ifd0.empty() && Exif.empty() && Gps.empty() && Interop.empty() && MakerNote.empty();
    }
    void Clear() { *this = TRawExifTags(); }
    bool operator==(const TRawExifTags&) const = default;
};

// Rounds to the nearest integer, ties to the even one (72.5 gives 72, 73.5 gives 74); NaN gives 0 and
// values beyond the 32-bit range give its ends.
int32_t RoundToEven(double value);

class TIOParamsVals;

// How a kept Exif block becomes what a save needs. The reader that keeps the block gives it, since
// the record sits below the readers and the field codec.
struct TExifBlockRereader
{
    // The block's TIFF structure read again into read, keeping the tree and the entries without field.
    bool (*Read)(std::span<const uint8_t> tiff, TIOParamsVals& read);
    // A record's values by field row, as ExifReadValues holds them.
    std::vector<std::string> (*Values)(const TIOParamsVals& record);
};

class TIOParamsVals
{
public:
    // With an owner the record's DPI default is 300; a record without owner keeps 0.
    explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    TIOParamsOwner* Owner() const { return owner_; }

    void SetDefaults();
    // Empties the Exif, GPS and XP fields, the thumbnail, the maker note and the kept raw entries,
    // and drops the first Exif APP1 from the marker list.
    void ResetExif();
    // Clears all metadata (IPTC, markers, Exif, XMP, TIFF texts) but not the format fields.
    void ResetMetadata();

    // Array accessors; an index outside the array reads 0 and writes nothing.
    int32_t GetIsoSpeedRating(int index) const;
    void SetIsoSpeedRating(int index, int32_t value);
    double GetReferenceBlackWhite(int index) const;
    void SetReferenceBlackWhite(int index, double value);
    double GetWhitePoint(int index) const;
    void SetWhitePoint(int index, double value);
    double GetPrimaryChromaticity(int index) const;
    void SetPrimaryChromaticity(int index, double value);
    double GetYCbCrCoefficient(int index) const;
    void SetYCbCrCoefficient(int index, double value);

    // Grouped setters: each keeps several fields equal.
    void SetDpiX(int32_t value);
    void SetDpiY(int32_t value);
    void SetExifXResolution(double value);
    void SetExifYResolution(double value);
    void SetExifOrientation(int32_t value);
    void SetTiffOrientation(int32_t value);
    void SetImageIndex(int32_t value);
    void SetImageCount(int32_t value);
    void SetEnableAdjustOrientation(bool value);
    void SetGetThumbnail(bool value);
    void SetJpegGetExifThumbnail(bool value);
    void SetRawGetExifThumbnail(bool value);

    // --- Format fields -----------------------------------------------------------------------------
    std::u16string FILENAME;
    int32_t FILETYPE = 0; // 0 unknown or failed, 1 TIFF, 3 JPEG, plug-in formats from 4096
    int32_t DPIX = 0;
    int32_t DPIY = 0;
    int32_t WIDTH = 0;
    int32_t HEIGHT = 0;
    int32_t IMAGEINDEX = 0;
    int32_t TIFF_IMAGEINDEX = 0;
    int32_t TIFF_SUBINDEX = -1; // index into SubIFDs (330); -1 none
    int32_t IMAGECOUNT = 0;
    int32_t TIFF_IMAGECOUNT = 0;
    std::string TIFF_IMAGEDESCRIPTION;
    std::string TIFF_DOCUMENTNAME;
    std::string TIFF_PAGENAME;
    int32_t TIFF_PAGENUMBER = -1; // tag 297; written when either part is not negative
    int32_t TIFF_PAGECOUNT = -1;
    int32_t TIFF_ORIENTATION = 1;
    int32_t TIFF_BYTEORDER = 1; // 1 "II", 0 "MM"
    bool GETTHUMBNAIL = false;
    bool JPEG_GETEXIFTHUMBNAIL = false;
    bool RAW_GETEXIFTHUMBNAIL = false;
    bool ENABLEADJUSTORIENTATION = false;
    bool JPEG_ENABLEADJUSTORIENTATION = false;
    bool TIFF_ENABLEADJUSTORIENTATION = false;
    int32_t JPEG_WARNINGTOT = 0;
    int32_t JPEG_WARNINGCODE = 0;

    // --- First directory (IFD0) --------------------------------------------------------------------
    std::string EXIF_IMAGEDESCRIPTION;                  // 270
    std::string EXIF_MAKE;                              // 271
    std::string EXIF_MODEL;                             // 272
    int32_t EXIF_ORIENTATION = 0;                       // 274
    double EXIF_XRESOLUTION = 0.0;                      // 282, pixels per inch after a read
    double EXIF_YRESOLUTION = 0.0;                      // 283
    int32_t EXIF_RESOLUTIONUNIT = 0;                    // 296, as stored: 2 inch, 3 centimetre
    std::string EXIF_SOFTWARE;                          // 305
    std::string EXIF_DATETIME;                          // 306
    std::string EXIF_ARTIST;                            // 315
    std::array<double, 2> EXIF_WHITEPOINT{};            // 318
    std::array<double, 6> EXIF_PRIMARYCHROMATICITIES{}; // 319
    std::array<double, 3> EXIF_YCBCRCOEFFICIENTS{};     // 529
    int32_t EXIF_YCBCRPOSITIONING = 0;                  // 531
    std::array<double, 6> EXIF_REFERENCEBLACKWHITE{};   // 532
    std::string EXIF_COPYRIGHT;                         // 33432
    int32_t EXIF_XPRATING = -1;                         // 18246
    std::u16string EXIF_XPTITLE;                        // 40091
    std::u16string EXIF_XPCOMMENT;                      // 40092
    std::u16string EXIF_XPAUTHOR;                       // 40093
    std::u16string EXIF_XPKEYWORDS;                     // 40094
    std::u16string EXIF_XPSUBJECT;                      // 40095

    // --- Exif directory (34665) --------------------------------------------------------------------
    double EXIF_EXPOSURETIME = 0.0;                // 33434, seconds
    double EXIF_FNUMBER = 0.0;                     // 33437
    int32_t EXIF_EXPOSUREPROGRAM = 0;              // 34850
    std::array<int32_t, 2> EXIF_ISOSPEEDRATINGS{}; // 34855
    std::string EXIF_EXIFVERSION;                  // 36864, the 4 stored bytes
    std::string EXIF_DATETIMEORIGINAL;             // 36867
    std::string EXIF_DATETIMEDIGITIZED;            // 36868
    double EXIF_COMPRESSEDBITSPERPIXEL = 0.0;      // 37122
    double EXIF_SHUTTERSPEEDVALUE = 0.0;           // 37377, APEX
    double EXIF_APERTUREVALUE = 0.0;               // 37378, APEX
    double EXIF_BRIGHTNESSVALUE = 0.0;             // 37379, APEX
    double EXIF_EXPOSUREBIASVALUE = 0.0;           // 37380, APEX
    double EXIF_MAXAPERTUREVALUE = 0.0;            // 37381, APEX
    double EXIF_SUBJECTDISTANCE = 0.0;             // 37382, metres
    int32_t EXIF_METERINGMODE = 0;                 // 37383
    int32_t EXIF_LIGHTSOURCE = 0;                  // 37384
    int32_t EXIF_FLASH = 0;                        // 37385
    double EXIF_FOCALLENGTH = 0.0;                 // 37386, millimetres
    std::string EXIF_SUBSECTIME;                   // 37520
    std::string EXIF_SUBSECTIMEORIGINAL;           // 37521
    std::string EXIF_SUBSECTIMEDIGITIZED;          // 37522
    std::string EXIF_FLASHPIXVERSION;              // 40960, the 4 stored bytes
    int32_t EXIF_COLORSPACE = 0;                   // 40961
    int32_t EXIF_EXIFIMAGEWIDTH = 0;               // 40962
    int32_t EXIF_EXIFIMAGEHEIGHT = 0;              // 40963
    std::string EXIF_RELATEDSOUNDFILE;             // 40964
    double EXIF_FOCALPLANEXRESOLUTION = 0.0;       // 41486
    double EXIF_FOCALPLANEYRESOLUTION = 0.0;       // 41487
    int32_t EXIF_FOCALPLANERESOLUTIONUNIT = 0;     // 41488
    double EXIF_EXPOSUREINDEX = 0.0;               // 41493
    int32_t EXIF_SENSINGMETHOD = 0;                // 41495
    int32_t EXIF_FILESOURCE = 0;                   // 41728, first stored byte
    int32_t EXIF_SCENETYPE = 0;                    // 41729, first stored byte
    std::string EXIF_USERCOMMENTCODE;              // 37510, the 8-byte character-code prefix
    std::string EXIF_USERCOMMENT;                  // 37510, the bytes from the 9th on
    // 41986..41996: -1 after a reset, 0 when a read block lacks them; writers leave out only -1.
    int32_t EXIF_EXPOSUREMODE = -1;          // 41986
    int32_t EXIF_WHITEBALANCE = -1;          // 41987
    double EXIF_DIGITALZOOMRATIO = -1.0;     // 41988
    int32_t EXIF_FOCALLENGTHIN35MMFILM = -1; // 41989
    int32_t EXIF_SCENECAPTURETYPE = -1;      // 41990
    int32_t EXIF_GAINCONTROL = -1;           // 41991
    int32_t EXIF_CONTRAST = -1;              // 41992
    int32_t EXIF_SATURATION = -1;            // 41993
    int32_t EXIF_SHARPNESS = -1;             // 41994
    int32_t EXIF_SUBJECTDISTANCERANGE = -1;  // 41996
    std::string EXIF_IMAGEUNIQUEID;          // 42016

    // --- GPS directory (34853); references keep their stored bytes, NUL included -----------------------
    std::string EXIF_GPSVERSIONID;        // 0, as dotted decimal bytes ("2.2.0.0")
    std::string EXIF_GPSLATITUDEREF;      // 1
    double EXIF_GPSLATITUDEDEGREES = 0.0; // 2
    double EXIF_GPSLATITUDEMINUTES = 0.0;
    double EXIF_GPSLATITUDESECONDS = 0.0;
    std::string EXIF_GPSLONGITUDEREF;      // 3
    double EXIF_GPSLONGITUDEDEGREES = 0.0; // 4
    double EXIF_GPSLONGITUDEMINUTES = 0.0;
    double EXIF_GPSLONGITUDESECONDS = 0.0;
    std::string EXIF_GPSALTITUDEREF;    // 5, the byte as decimal text
    double EXIF_GPSALTITUDE = 0.0;      // 6, metres
    double EXIF_GPSTIMESTAMPHOUR = 0.0; // 7
    double EXIF_GPSTIMESTAMPMINUTE = 0.0;
    double EXIF_GPSTIMESTAMPSECOND = 0.0;
    std::string EXIF_GPSSATELLITES;           // 8
    std::string EXIF_GPSSTATUS;               // 9
    std::string EXIF_GPSMEASUREMODE;          // 10
    double EXIF_GPSDOP = 0.0;                 // 11
    std::string EXIF_GPSSPEEDREF;             // 12
    double EXIF_GPSSPEED = 0.0;               // 13
    std::string EXIF_GPSTRACKREF;             // 14
    double EXIF_GPSTRACK = 0.0;               // 15
    std::string EXIF_GPSIMGDIRECTIONREF;      // 16
    double EXIF_GPSIMGDIRECTION = 0.0;        // 17
    std::string EXIF_GPSMAPDATUM;             // 18
    std::string EXIF_GPSDESTLATITUDEREF;      // 19
    double EXIF_GPSDESTLATITUDEDEGREES = 0.0; // 20
    double EXIF_GPSDESTLATITUDEMINUTES = 0.0;
    double EXIF_GPSDESTLATITUDESECONDS = 0.0;
    std::string EXIF_GPSDESTLONGITUDEREF;      // 21
    double EXIF_GPSDESTLONGITUDEDEGREES = 0.0; // 22
    double EXIF_GPSDESTLONGITUDEMINUTES = 0.0;
    double EXIF_GPSDESTLONGITUDESECONDS = 0.0;
    std::string EXIF_GPSDESTBEARINGREF;  // 23
    double EXIF_GPSDESTBEARING = 0.0;    // 24
    std::string EXIF_GPSDESTDISTANCEREF; // 25
    double EXIF_GPSDESTDISTANCE = 0.0;   // 26
    std::string EXIF_GPSDATESTAMP;       // 29

    // --- Blocks ------------------------------------------------------------------------------------
    bool EXIF_HASEXIF = false; // the writers emit Exif only when set
    // Field-table rows an edit set to 0 where 0 is also the field's empty value (Flash "did not
    // fire", an exposure bias of 0): the writers put these tags in as 0 instead of leaving them out.
    std::vector<size_t> EXIF_ZEROEDITS;
    // Field-table rows an edit removed: their 0 is left out, also where the file held the tag and a 0
    // would otherwise be kept (an altitude, a GPS time stamp).
    std::vector<size_t> EXIF_REMOVED;
    TExifThumbnail EXIF_BITMAP;
    TTagsHandler EXIF_MAKERNOTE;
    TMarkerList JPEG_MARKERLIST;
    TIPTCInfoList IPTC_INFO;
    std::string XMP_INFO; // the XMP packet bytes as read
    // What only a save needs, as the last read left it: the Exif block (or TIFF directories) as
    // stored, the entries that have no field, and the field values the read gave (ExifFieldValues,
    // one per row of the field table), with which a save tells the edited fields from the others.
    // Empty for a record that was not read from a file.
    // A TIFF read fills all three. A JPEG read does not: its Exif block stays in the marker list (the
    // record's first Exif APP1, which only a save replaces), and the accessors build them from there
    // when first asked for. Code that saves reads them through the accessors.
    mutable TTiffTree ExifTree;
    const TTiffTree& ExifTreeAsRead() const;
    const TRawExifTags& RawTags() const;
    TRawExifTags& RawTags();
    const std::vector<std::string>& ExifReadValues() const;
    void SetExifReadValues(std::vector<std::string> values);
    // Set by the JPEG reader once the record's first Exif APP1 is the block it read and the fields
    // are as the read leaves them; the resolution fields are kept here, since the JFIF density may
    // have replaced the block's. The rereader must outlive the record (a static one).
    void SetExifBlockPending(const TExifBlockRereader& rereader);
    // Copies (or moves) what only a save needs from source, built first if it is still pending.
    void TakeSaveState(const TIOParamsVals& source);
    void TakeSaveState(TIOParamsVals&& source);
    // Takes everything source holds, as its reader left it (a record read on another thread); this
    // record keeps its owner.
    void TakeAll(TIOParamsVals&& source);

private:
    TIOParamsVals& operator=(TIOParamsVals&&) = default;

    TIOParamsOwner* owner_ = nullptr;
    bool notifyOwner_ = true;
    void BuildFromExifBlock() const;

    mutable TRawExifTags rawTags_;
    mutable std::vector<std::string> exifReadValues_;
    // The resolution fields as the read left them, for the values read of a pending Exif block.
    double readXResolution_ = 0.0;
    double readYResolution_ = 0.0;
    int32_t readResolutionUnit_ = 0;
    mutable const TExifBlockRereader* exifBlockRereader_ = nullptr; // set while the block is pending
};

// Copies the whole Exif part (IFD0, Exif and GPS fields, XP texts, maker note and the kept raw
// entries, the tree read and the values read) from source to target. The target's EXIF_IMAGEDESCRIPTION comes
// from the source's TIFF_IMAGEDESCRIPTION; orientation and resolutions go through the setters. EXIF_HASEXIF,
// the thumbnail, IPTC, markers and XMP are not copied.
void CopyExifFields(const TIOParamsVals& source, TIOParamsVals& target);
// The same, moving the texts and blocks out of a record that is thrown away afterwards.
void CopyExifFields(TIOParamsVals&& source, TIOParamsVals& target);
// Only the values of the field table's record fields, as they stand.
void CopyExifFieldValues(const TIOParamsVals& source, TIOParamsVals& target);

// Every Exif, GPS and XP field of the record by name, in the order the field table
// (ExifFieldTable.inc) first names them, for code that walks them all (reset, copy, dumps, name=value
// edits).
enum class TExifGroup
{
    Ifd0,
    Exif,
    Gps,
};

template <class T> struct TRecordField
{
    const char* Name;
    TExifGroup Group;
    T TIOParamsVals::*Member;
    T Reset; // value after ResetExif
};

// The fixed arrays, seen as spans of their elements (all 0 after ResetExif).
template <class T> struct TRecordArrayField
{
    const char* Name;
    TExifGroup Group;
    std::span<T> (*Values)(TIOParamsVals&);
    std::span<const T> (*ConstValues)(const TIOParamsVals&);
};

std::span<const TRecordField<std::string>> ExifTextFields();
std::span<const TRecordField<std::u16string>> ExifWideTextFields();
std::span<const TRecordField<int32_t>> ExifIntegerFields();
std::span<const TRecordField<double>> ExifRealFields();
std::span<const TRecordArrayField<int32_t>> ExifIntegerArrayFields();
std::span<const TRecordArrayField<double>> ExifRealArrayFields();
