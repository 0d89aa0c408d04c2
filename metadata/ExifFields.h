// The field codec: the rows of the one field table (ExifFieldTable.inc) with their record fields, and
// how each row's value is read from a directory, compared and encoded. The TIFF reader fills the record
// by it, the Exif writers encode changed fields by it and the in-place patcher finds its entries by it.
#pragma once

#include "metadata/TiffDirectory.h"
#include "metadata/TiffTree.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TIOParamsVals;

// How a tag's value is coded; this also fixes the count.
enum class TFieldCodec : uint8_t
{
    Ascii,       // text and one NUL
    Ref,         // GPS reference: the stored bytes (NUL kept); a typed one gets its NUL
    Version,     // ExifVersion, FlashpixVersion: the 4 stored bytes, UNDEFINED
    GpsVersion,  // "2.2.0.0" as 4 BYTEs
    Integer,     // one SHORT (a value stored as LONG or BYTE keeps its type)
    Dimension,   // one SHORT, or LONG when the value does not fit (or was stored so)
    OneByte,     // FileSource, SceneType: one UNDEFINED byte
    AltitudeRef, // decimal text as one BYTE; "0" without altitude is what a read of no tag gives
    Rational,    // one RATIONAL (or SRATIONAL) per record value
    Resolution,  // pixels per inch, rounded, over 1 in the unit of EXIF_RESOLUTIONUNIT
    IsoArray,    // one or two SHORTs
    WideText,    // UTF-16LE and a NUL character, as BYTEs
    UserComment, // 8 bytes of character code, then the text, UNDEFINED
};

struct TExifField
{
    TTiffDir Dir;
    uint16_t Tag;
    // The type the standard gives the tag, and the type the encoder writes: the byte-coded values take
    // it as it stands; numbers keep a stored LONG or SRATIONAL where the value allows. Resolution is
    // always RATIONAL and IsoArray SHORT, whose encoders make values of that size.
    uint16_t Type;
    TFieldCodec Codec;
    // Record fields by their names, in value order: a tag with three values (latitude) names three;
    // Resolution names the unit as its second.
    std::array<const char*, 3> Members;
    // What the reader gives when the tag is absent (Integer and Dimension codecs).
    int32_t ReadDefault = 0;
    // 0 means "unknown" besides the reset value (FocalLengthIn35mmFilm): not written either.
    bool ZeroIsNone = false;
    // A 0 that is a value besides the reset value (Flash, the APEX values, GPS rows): written when an
    // edit set it (EXIF_ZEROEDITS), when the reference text ZeroKeptWith of the record is set, or, with
    // ZeroKeptIfStored, when the file already held the tag (an edit to 0, not an absent value).
    bool ZeroIsValue = false;
    const char* ZeroKeptWith = nullptr;
    bool ZeroKeptIfStored = false;
};

std::span<const TExifField> ExifFieldTable();
// The row of a tag, none for a tag without field.
const TExifField* FindExifField(TTiffDir dir, uint16_t tag);

// Fills the record's fields of one directory from a loaded directory (an absent directory reads every
// field as absent). Orientation and resolutions are stored as read; the caller applies the setters.
void ReadExifDirectoryFields(const TTIFFDirContext& context, TTiffDir dir, TIOParamsVals& record);

// The record's values of one row as bytes: equal bytes, equal values. A read keeps these for every
// row (TIOParamsVals::ExifReadValues) so a save can tell which fields were edited.
std::string ExifFieldValue(const TExifField& field, const TIOParamsVals& record);
std::vector<std::string> ExifFieldValues(const TIOParamsVals& record);

// Whether a field of the first directory holds a value (Artist, the description, the copyright, ...),
// orientation and resolution aside (they describe the pixels): a TIFF carries them also without an
// Exif directory, which the Exif flag alone does not show. Fields of the other directories are not
// looked at: a reader fills them with their defaults when the directory is missing.
bool HasFirstDirectoryFields(const TIOParamsVals& record);

// A row's record values by kind: the text (UserComment: code and text joined), the wide text, the
// integers (both ISO values) and the reals, in value order.
struct TExifFieldValues
{
    std::string Text;
    std::u16string Wide;
    std::vector<int32_t> Integers;
    std::vector<double> Reals;
};
TExifFieldValues ExifFieldRecordValues(const TExifField& field, const TIOParamsVals& record);
// The reset value of the row's first record field when it is a number (-1 for ExposureMode).
std::optional<double> ExifFieldReset(const TExifField& field);

// Marks the rows whose 0 is a value and that hold the record field member as set by an edit, when the
// member is now 0; the encoder then writes them as 0. The save calls it for each number it applied.
void MarkExifZeroEdit(TIOParamsVals& record, int32_t TIOParamsVals::*member);
void MarkExifZeroEdit(TIOParamsVals& record, double TIOParamsVals::*member);
// Marks the rows of numbers that hold the record field member as removed by an edit (and no longer set to 0): the
// encoder then leaves them out when they hold 0, also where a stored 0 would be kept.
void MarkExifRemoved(TIOParamsVals& record, int32_t TIOParamsVals::*member);
void MarkExifRemoved(TIOParamsVals& record, double TIOParamsVals::*member);
// Whether an edit set the row to 0 (MarkExifZeroEdit).
bool ExifZeroEdited(const TExifField& field, const TIOParamsVals& record);

// The entry for a row's current value in the given byte order; none when the value is empty or the
// field's reset value (the tag is then left out). An original entry of the tag lends its type where
// the value allows (a LONG dimension stays LONG, an SRATIONAL stays signed). With zeroWritten a 0 is
// written as a value (an empty altitude reference as 0).
std::optional<TTiffTreeEntry> EncodeExifField(const TExifField& field, const TIOParamsVals& record,
                                              TByteOrder order, const TTiffTreeEntry* original,
                                              bool zeroWritten = false);

// The record's field values as a directory made anew takes them: copied, then the table's Fixed, From
// and (when withExif is not set) FromWithoutExif rules applied.
void NewDirectoryValues(const TIOParamsVals& record, bool withExif, TIOParamsVals& values);
// The entries a first directory made for an Exif block the file did not have must hold (the Required
// rows): each the record's value, else the table's.
std::vector<TTiffTreeEntry> RequiredFirstDirectoryEntries(const TIOParamsVals& record, TByteOrder order);
// Whether a directory made anew writes the row's 0 as a value (ZeroWritten, ZeroWithNonzero).
bool NewDirectoryWritesZero(const TExifField& field, const TIOParamsVals& values);

// Numerator over a denominator of 1000000, divided by 10 until the numerator fits; never a zero
// denominator. Signed: clamped to the 32-bit range; NaN gives 0.
int32_t ToRational(double x, uint32_t& denominator);
// For RATIONAL (unsigned): negative values give 0, large ones go up to 4294967295 / 1.
uint32_t ToUnsignedRational(double x, uint32_t& denominator);

// The UserComment value: exactly 8 bytes of character code, then the text; empty when the record has
// neither.
std::vector<uint8_t> UserCommentBytes(const TIOParamsVals& record, TByteOrder order);
