/*
 * Implements the metadata record: defaults and resets, grouped setters that keep mirrored fields
 * equal, table-driven walks over every Exif field, copying between records, and the deferred build
 * of what a save needs. The field lists are built once from ExifFieldTable.inc, and they drive
 * both reset and copy. After a JPEG read, SetExifBlockPending leaves the Exif block in the marker
 * list. The save-state accessors first call BuildFromExifBlock, which rereads that block once and
 * clears the pending pointer. Copies reach the save state through TakeSaveState, which first
 * builds the source's.
 */
#include "metadata/IOParams.h"

#include "metadata/ExifSegments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

int32_t RoundToEven(double value)
{
    if (std::isnan(value))
        return 0;
    // Clamped first, because converting a double outside the int32_t range to int32_t is undefined
    // behaviour.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    // Done by hand so that the result does not depend on the floating-point rounding mode.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    double result = floor;
    // Ties go up only from an odd floor: 72.5 has floor 72 and stays 72, 73.5 has floor 73 and
    // gives 74, and -2.5 has floor -3 (fmod gives -1) and gives -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        result += 1.0;
    return int32_t(result);
}

// --- Field lists ------------------------------------------------------------------------------------

namespace {

// The record's fields by type, in the order the field table first names them.
struct TRecordFieldLists
{
    std::vector<TRecordField<std::string>> Text;
    std::vector<TRecordField<std::u16string>> Wide;
    std::vector<TRecordField<int32_t>> Integer;
    std::vector<TRecordField<double>> Real;
    std::vector<TRecordArrayField<int32_t>> IntegerArray;
    std::vector<TRecordArrayField<double>> RealArray;

    // Keeps only the first field of a given name, so a member the table names in several rows is
    // reset and copied once, at its first position.
    template <class List, class Field> void Add(List& list, Field field)
    {
        if (std::none_of(list.begin(), list.end(),
                         [&](const Field& f) { return std::strcmp(f.Name, field.Name) == 0; }))
            list.push_back(field);
    }
};

template <class T>
TRecordArrayField<T> ArrayField(const char* name, TExifGroup group, std::span<T> (*values)(TIOParamsVals&),
                                std::span<const T> (*constValues)(const TIOParamsVals&))
{
    return {name, group, values, constValues};
}

const TRecordFieldLists& FieldLists()
{
    // Built on first use as a function-local static, so it is initialized once even with
    // concurrent callers, and the spans handed out below stay valid for the program's lifetime.
    static const TRecordFieldLists lists = [] {
        TRecordFieldLists l;
        TExifGroup group{};
// Each table row sets group from its directory and then evaluates its trailing arguments, the
// TEXT, WIDE, INT, REAL, INTS or REALS calls, which add the fields under that group; tag, type and
// codec are unused here, and EXIF_NEW rows add nothing.
#define EXIF_FIELD(dir, tag, type, codec, ...)                                                               \
    group = TExifGroup::dir;                                                                                 \
    (__VA_ARGS__);
#define EXIF_FIELD_OPT(dir, tag, type, codec, readDefault, zeroIsNone, ...)                                  \
    EXIF_FIELD(dir, tag, type, codec, __VA_ARGS__)
#define EXIF_FIELD_ZERO(dir, tag, type, codec, keptWith, keptIfStored, ...)                                  \
    EXIF_FIELD(dir, tag, type, codec, __VA_ARGS__)
#define EXIF_NEW(dir, tag, rule, number)
#define EXIF_NEW_FROM(dir, tag, rule, member)
// Text fields reset to an empty string; integer and real fields take the reset value their table
// row gives.
#define TEXT(name) l.Add(l.Text, TRecordField<std::string>{#name, group, &TIOParamsVals::name, {}})
#define WIDE(name) l.Add(l.Wide, TRecordField<std::u16string>{#name, group, &TIOParamsVals::name, {}})
#define INT(name, reset) l.Add(l.Integer, TRecordField<int32_t>{#name, group, &TIOParamsVals::name, reset})
#define REAL(name, reset) l.Add(l.Real, TRecordField<double>{#name, group, &TIOParamsVals::name, reset})
// Captureless lambdas convert to the plain function pointers TRecordArrayField holds, each giving
// a span over the whole std::array member.
#define ARRAY(list, type, name)                                                                              \
    l.Add(list, ArrayField<type>(                                                                            \
                    #name, group, [](TIOParamsVals& r) { return std::span<type>(r.name); },                  \
                    [](const TIOParamsVals& r) { return std::span<const type>(r.name); }))
#define INTS(name) ARRAY(l.IntegerArray, int32_t, name)
#define REALS(name) ARRAY(l.RealArray, double, name)
#include "metadata/ExifFieldTable.inc"
#undef EXIF_FIELD
#undef EXIF_FIELD_OPT
#undef EXIF_FIELD_ZERO
#undef EXIF_NEW
#undef EXIF_NEW_FROM
#undef TEXT
#undef WIDE
#undef INT
#undef REAL
#undef ARRAY
#undef INTS
#undef REALS
        return l;
    }();
    return lists;
}

} // namespace

std::span<const TRecordField<std::string>> ExifTextFields()
{
    return FieldLists().Text;
}
std::span<const TRecordField<std::u16string>> ExifWideTextFields()
{
    return FieldLists().Wide;
}
std::span<const TRecordField<int32_t>> ExifIntegerFields()
{
    return FieldLists().Integer;
}
std::span<const TRecordField<double>> ExifRealFields()
{
    return FieldLists().Real;
}
std::span<const TRecordArrayField<int32_t>> ExifIntegerArrayFields()
{
    return FieldLists().IntegerArray;
}
std::span<const TRecordArrayField<double>> ExifRealArrayFields()
{
    return FieldLists().RealArray;
}

// --- The record ------------------------------------------------------------------------------------

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner)
{
    // The owner is usually still being built while its record is: it hears of DPI changes only later.
    notifyOwner_ = false;
    // With notification off, the setters that SetDefaults calls store the owner's 300 DPI default
    // without calling DpiChanged.
    SetDefaults();
    notifyOwner_ = true;
}

void TIOParamsVals::SetDefaults()
{
    FILENAME.clear();
    FILETYPE = 0;
    WIDTH = 0;
    HEIGHT = 0;
    IMAGECOUNT = 0;
    TIFF_IMAGECOUNT = 0;
    TIFF_IMAGEDESCRIPTION.clear();
    TIFF_DOCUMENTNAME.clear();
    TIFF_PAGENAME.clear();
    TIFF_PAGENUMBER = -1;
    TIFF_PAGECOUNT = -1;
    TIFF_BYTEORDER = 1;
    SetEnableAdjustOrientation(false);
    JPEG_WARNINGTOT = 0;
    JPEG_WARNINGCODE = 0;
    // Only a record with an owner goes through SetDpiX and SetDpiY, which also write
    // EXIF_XRESOLUTION and EXIF_YRESOLUTION.
    if (owner_) {
        SetDpiX(300);
        SetDpiY(300);
    } else {
        DPIX = 0;
        DPIY = 0;
    }
    SetImageIndex(0);
    TIFF_SUBINDEX = -1;
    TIFF_ORIENTATION = 1;
    SetGetThumbnail(false);
    JPEG_MARKERLIST.Clear();
    IPTC_INFO.Clear();
    XMP_INFO.clear();
    ResetExif();
}

void TIOParamsVals::ResetExif()
{
    EXIF_HASEXIF = false;
    EXIF_ZEROEDITS.clear();
    EXIF_REMOVED.clear();
    EXIF_BITMAP.Clear();
    // Every table field returns to its row's reset value, and every array element becomes 0.
    for (const auto& f : ExifTextFields())
        this->*f.Member = f.Reset;
    for (const auto& f : ExifWideTextFields())
        this->*f.Member = f.Reset;
    for (const auto& f : ExifIntegerFields())
        this->*f.Member = f.Reset;
    for (const auto& f : ExifRealFields())
        this->*f.Member = f.Reset;
    for (const auto& f : ExifIntegerArrayFields())
        for (int32_t& v : f.Values(*this))
            v = 0;
    for (const auto& f : ExifRealArrayFields())
        for (double& v : f.Values(*this))
            v = 0.0;
    rawTags_.Clear();
    ExifTree = TTiffTree();
    // No pending block is left, so the accessors cannot later rebuild the save state cleared above
    // from the marker list.
    exifBlockRereader_ = nullptr;
    exifReadValues_.clear();

    EXIF_MAKERNOTE.Block.clear();
    EXIF_MAKERNOTE.Update();

    // Deletes the first Exif APP1 and its continuations at the same index, since each delete moves
    // the next segment down: with two continuations, n runs 2, 1, 0 and three segments go.
    for (int i = 0; i < JPEG_MARKERLIST.Count(); ++i) {
        if (JPEG_MARKERLIST.GetType(i) == 0xE1 &&
            IsExifApp1(JPEG_MARKERLIST.GetData(i), size_t(JPEG_MARKERLIST.GetLength(i)))) {
            // The segments that continued the block go with it.
            for (int n = ExifContinuationCount(JPEG_MARKERLIST, i); n >= 0; --n)
                JPEG_MARKERLIST.Delete(i);
            break;
        }
    }
}

void TIOParamsVals::ResetMetadata()
{
    IPTC_INFO.Clear();
    JPEG_MARKERLIST.Clear();
    ResetExif();
    // Format fields such as dimensions, file type and DPI are left as they are.
    TIFF_DOCUMENTNAME.clear();
    TIFF_IMAGEDESCRIPTION.clear();
    TIFF_PAGENAME.clear();
    XMP_INFO.clear();
}

namespace {

template <class T, size_t N> T GetAt(const std::array<T, N>& a, int index)
{
    // Out-of-range indexes read T(), so GetIsoSpeedRating(2) on the two-element array gives 0;
    // SetAt ignores such indexes.
    return index >= 0 && size_t(index) < N ? a[size_t(index)] : T();
}

template <class T, size_t N> void SetAt(std::array<T, N>& a, int index, T value)
{
    if (index >= 0 && size_t(index) < N)
        a[size_t(index)] = value;
}

} // namespace

int32_t TIOParamsVals::GetIsoSpeedRating(int index) const
{
    return GetAt(EXIF_ISOSPEEDRATINGS, index);
}
void TIOParamsVals::SetIsoSpeedRating(int index, int32_t value)
{
    SetAt(EXIF_ISOSPEEDRATINGS, index, value);
}
double TIOParamsVals::GetReferenceBlackWhite(int index) const
{
    return GetAt(EXIF_REFERENCEBLACKWHITE, index);
}
void TIOParamsVals::SetReferenceBlackWhite(int index, double value)
{
    SetAt(EXIF_REFERENCEBLACKWHITE, index, value);
}
double TIOParamsVals::GetWhitePoint(int index) const
{
    return GetAt(EXIF_WHITEPOINT, index);
}
void TIOParamsVals::SetWhitePoint(int index, double value)
{
    SetAt(EXIF_WHITEPOINT, index, value);
}
double TIOParamsVals::GetPrimaryChromaticity(int index) const
{
    return GetAt(EXIF_PRIMARYCHROMATICITIES, index);
}
void TIOParamsVals::SetPrimaryChromaticity(int index, double value)
{
    SetAt(EXIF_PRIMARYCHROMATICITIES, index, value);
}
double TIOParamsVals::GetYCbCrCoefficient(int index) const
{
    return GetAt(EXIF_YCBCRCOEFFICIENTS, index);
}
void TIOParamsVals::SetYCbCrCoefficient(int index, double value)
{
    SetAt(EXIF_YCBCRCOEFFICIENTS, index, value);
}

void TIOParamsVals::SetDpiX(int32_t value)
{
    // DPIX and EXIF_XRESOLUTION stay equal, and the owner hears both current DPI values unless
    // notification is off during construction.
    DPIX = value;
    EXIF_XRESOLUTION = value;
    if (owner_ && notifyOwner_)
        owner_->DpiChanged(DPIX, DPIY);
}

void TIOParamsVals::SetDpiY(int32_t value)
{
    DPIY = value;
    EXIF_YRESOLUTION = value;
    if (owner_ && notifyOwner_)
        owner_->DpiChanged(DPIX, DPIY);
}

void TIOParamsVals::SetExifXResolution(double value)
{
    // SetDpiX stores the rounded integer in EXIF_XRESOLUTION, so the exact value is written back
    // afterwards: 72.5 gives DPIX 72 and EXIF_XRESOLUTION 72.5.
    SetDpiX(RoundToEven(value));
    EXIF_XRESOLUTION = value;
}

void TIOParamsVals::SetExifYResolution(double value)
{
    SetDpiY(RoundToEven(value));
    EXIF_YRESOLUTION = value;
}

void TIOParamsVals::SetExifOrientation(int32_t value)
{
    EXIF_ORIENTATION = value;
    TIFF_ORIENTATION = value;
}

void TIOParamsVals::SetTiffOrientation(int32_t value)
{
    // Goes through SetExifOrientation, so EXIF_ORIENTATION and TIFF_ORIENTATION cannot differ.
    SetExifOrientation(value);
}

void TIOParamsVals::SetImageIndex(int32_t value)
{
    IMAGEINDEX = value;
    TIFF_IMAGEINDEX = value;
}

void TIOParamsVals::SetImageCount(int32_t value)
{
    IMAGECOUNT = value;
    TIFF_IMAGECOUNT = value;
}

void TIOParamsVals::SetEnableAdjustOrientation(bool value)
{
    ENABLEADJUSTORIENTATION = value;
    TIFF_ENABLEADJUSTORIENTATION = value;
    JPEG_ENABLEADJUSTORIENTATION = value;
}

void TIOParamsVals::SetGetThumbnail(bool value)
{
    GETTHUMBNAIL = value;
    JPEG_GETEXIFTHUMBNAIL = value;
    RAW_GETEXIFTHUMBNAIL = value;
}

void TIOParamsVals::SetJpegGetExifThumbnail(bool value)
{
    // Unlike SetGetThumbnail, this leaves RAW_GETEXIFTHUMBNAIL as it is.
    GETTHUMBNAIL = value;
    JPEG_GETEXIFTHUMBNAIL = value;
}

void TIOParamsVals::SetRawGetExifThumbnail(bool value)
{
    RAW_GETEXIFTHUMBNAIL = value;
}

namespace {

// Source is a const record (copied from) or a record about to go (moved from).
template <class Source> void CopyFieldValues(Source&& source, TIOParamsVals& target)
{
    // For a moved-from source, std::forward makes each member access an rvalue, so the strings are
    // moved; each member is forwarded once, so no value is read after its move.
    for (const auto& f : ExifTextFields())
        target.*f.Member = std::forward<Source>(source).*f.Member;
    for (const auto& f : ExifWideTextFields())
        target.*f.Member = std::forward<Source>(source).*f.Member;
    for (const auto& f : ExifIntegerFields())
        target.*f.Member = source.*f.Member;
    for (const auto& f : ExifRealFields())
        target.*f.Member = source.*f.Member;
    for (const auto& f : ExifIntegerArrayFields()) {
        // Both spans come from the same std::array member, so they have the same length and the
        // copy fills the target exactly.
        const auto from = f.ConstValues(source);
        std::copy(from.begin(), from.end(), f.Values(target).begin());
    }
    for (const auto& f : ExifRealArrayFields()) {
        const auto from = f.ConstValues(source);
        std::copy(from.begin(), from.end(), f.Values(target).begin());
    }
}

template <class Source> void CopyExifPart(Source&& source, TIOParamsVals& target)
{
    // A record copied onto itself is left unchanged, instead of having its texts moved onto
    // themselves.
    if (&source == &target)
        return;
    CopyFieldValues(std::forward<Source>(source), target);

    // The TIFF directory reader stores tag 270 in TIFF_IMAGEDESCRIPTION.
    target.EXIF_IMAGEDESCRIPTION = source.TIFF_IMAGEDESCRIPTION;
    // Through the setters, so TIFF_ORIENTATION and DPIX/DPIY follow.
    target.SetExifOrientation(source.EXIF_ORIENTATION);
    // Each resolution setter also rounds into DPIX or DPIY and may call the target owner's
    // DpiChanged.
    target.SetExifXResolution(source.EXIF_XRESOLUTION);
    target.SetExifYResolution(source.EXIF_YRESOLUTION);

    // The order of the Exif block, in which a UNICODE user comment's bytes stand.
    target.TIFF_BYTEORDER = source.TIFF_BYTEORDER;
    target.EXIF_MAKERNOTE.Block = std::forward<Source>(source).EXIF_MAKERNOTE.Block;
    target.EXIF_MAKERNOTE.Update();
    // The JPEG reader reads through a temporary record; without this a save would lose every tag
    // that has no field.
    target.TakeSaveState(std::forward<Source>(source));
}

} // namespace

void CopyExifFields(const TIOParamsVals& source, TIOParamsVals& target)
{
    CopyExifPart(source, target);
}

void CopyExifFields(TIOParamsVals&& source, TIOParamsVals& target)
{
    CopyExifPart(std::move(source), target);
}

void CopyExifFieldValues(const TIOParamsVals& source, TIOParamsVals& target)
{
    // Only table fields are copied, with no EXIF_IMAGEDESCRIPTION override and no setters, so
    // DPIX, DPIY and TIFF_ORIENTATION do not follow, no owner is told, and no save state moves.
    CopyFieldValues(source, target);
}

void TIOParamsVals::BuildFromExifBlock() const
{
    // Const because the built state lives in mutable members; it does nothing unless
    // SetExifBlockPending left a rereader.
    if (!exifBlockRereader_)
        return;
    const TExifBlockRereader& rereader = *exifBlockRereader_;
    // Cleared before the read, so the block is built at most once; if the list holds no Exif APP1,
    // nothing is built and no later call retries.
    exifBlockRereader_ = nullptr;
    for (int i = 0; i < JPEG_MARKERLIST.Count(); ++i) {
        std::span<const uint8_t> payload = JPEG_MARKERLIST.GetPayload(i);
        if (JPEG_MARKERLIST.GetType(i) == 0xE1 && IsExifApp1(payload.data(), payload.size())) {
            // The block read again as the JPEG reader read it (whole, when split over segments),
            // keeping what a save needs this time.
            std::vector<uint8_t> joined;
            if (ExifContinuationCount(JPEG_MARKERLIST, i) > 0) {
                joined = JoinedExifPayload(JPEG_MARKERLIST, i);
                payload = joined;
            }
            TIOParamsVals read;
            // The six-byte Exif prefix is skipped, so the rereader starts at the TIFF header.
            rereader.Read(payload.subspan(6), read);
            ExifTree = std::move(read.ExifTree);
            rawTags_ = std::move(read.rawTags_);
            // The values read are taken with the resolutions that SetExifBlockPending saved,
            // rather than the block's own, so a save compares its fields with what the JPEG read
            // actually left.
            read.EXIF_XRESOLUTION = readXResolution_;
            read.EXIF_YRESOLUTION = readYResolution_;
            read.EXIF_RESOLUTIONUNIT = readResolutionUnit_;
            exifReadValues_ = rereader.Values(read);
            // Only the record's first Exif APP1 is the block that was read.
            break;
        }
    }
}

void TIOParamsVals::TakeSaveState(const TIOParamsVals& source)
{
    source.BuildFromExifBlock(); // this record has not got the source's marker list to build it from
    rawTags_ = source.rawTags_;
    ExifTree = source.ExifTree;
    exifReadValues_ = source.exifReadValues_;
    // This record now holds built state; a pending block of its own would otherwise rebuild over
    // it from its own marker list.
    exifBlockRereader_ = nullptr;
}

void TIOParamsVals::TakeAll(TIOParamsVals&& source)
{
    // The owner and the notification flag are saved around the move assignment, so this record
    // keeps its owner; the assignment calls no setter, so DpiChanged is not sent.
    TIOParamsOwner* const owner = owner_;
    const bool notify = notifyOwner_;
    *this = std::move(source);
    owner_ = owner;
    notifyOwner_ = notify;
}

void TIOParamsVals::TakeSaveState(TIOParamsVals&& source)
{
    // Built on the source, whose marker list holds the block, before its members are moved out.
    source.BuildFromExifBlock();
    rawTags_ = std::move(source.rawTags_);
    ExifTree = std::move(source.ExifTree);
    exifReadValues_ = std::move(source.exifReadValues_);
    exifBlockRereader_ = nullptr;
}

void TIOParamsVals::SetExifBlockPending(const TExifBlockRereader& rereader)
{
    exifBlockRereader_ = &rereader;
    // Snapshot of the resolution fields at the moment of the call, so the caller must make it only
    // once the fields are as the read leaves them.
    readXResolution_ = EXIF_XRESOLUTION;
    readYResolution_ = EXIF_YRESOLUTION;
    readResolutionUnit_ = EXIF_RESOLUTIONUNIT;
}

const TTiffTree& TIOParamsVals::ExifTreeAsRead() const
{
    BuildFromExifBlock();
    return ExifTree;
}

const TRawExifTags& TIOParamsVals::RawTags() const
{
    BuildFromExifBlock();
    return rawTags_;
}

TRawExifTags& TIOParamsVals::RawTags()
{
    // The non-const accessor also builds first, so edits land in the built entries and a later
    // build cannot overwrite them.
    BuildFromExifBlock();
    return rawTags_;
}

const std::vector<std::string>& TIOParamsVals::ExifReadValues() const
{
    BuildFromExifBlock();
    return exifReadValues_;
}

void TIOParamsVals::SetExifReadValues(std::vector<std::string> values)
{
    // Built first, so a pending build cannot later replace the values given here.
    BuildFromExifBlock();
    exifReadValues_ = std::move(values);
}
