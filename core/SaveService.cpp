#include "core/SaveService.h"

#include "core/MetaLines.h"
#include "core/qmConst.h"
#include "core/qmExifFields.h"
#include "core/qmExifText.h"
#include "core/qmExifWrite.h"
#include "core/qmIptcFields.h"
#include "core/qmIptcText.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegRewrite.h"
#include "imaging/TiffSave.h"
#include "metadata/ExifFields.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTree.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

namespace {

bool Fail(QString& reason, const QString& why)
{
    reason = why;
    return false;
}

QString Text(const QString& why, const char* otherwise)
{
    return why.isEmpty() ? QString::fromLatin1(otherwise) : why;
}

// Whether a TIFF holds Exif fields. Its first directory carries Artist, the description, the GPS
// directory and the like also without an Exif directory, which the Exif flag alone does not show.
// Orientation and resolution describe the pixels and stay in any case.
bool HasTiffExifFields(const TIOParamsVals& record)
{
    static constexpr uint16_t PixelTags[] = {274, 282, 283, 296};
    const TIOParamsVals empty;
    for (const TExifField& field : ExifFieldTable()) {
        if (field.Dir == TTiffDir::Ifd0 &&
            std::find(std::begin(PixelTags), std::end(PixelTags), field.Tag) != std::end(PixelTags))
            continue;
        if (ExifFieldValue(field, record) != ExifFieldValue(field, empty))
            return true;
    }
    return false;
}

// Marks the rows of the panel row's number when it now holds 0 (MarkExifZeroEdit).
void MarkZeroEdit(TIOParamsVals& record, const QString& name)
{
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return;
    if (const auto* integer = std::get_if<int32_t TIOParamsVals::*>(&rule->Member))
        MarkExifZeroEdit(record, *integer);
    else if (const auto* real = std::get_if<double TIOParamsVals::*>(&rule->Member))
        MarkExifZeroEdit(record, *real);
}

// Whether a row set to 0 has no tag in the file yet: the values read cannot show that edit.
bool AddsZeroTag(const TIOParamsVals& record)
{
    const std::span<const TExifField> table = ExifFieldTable();
    return std::any_of(record.EXIF_ZEROEDITS.begin(), record.EXIF_ZEROEDITS.end(),
                       [&](size_t row) { return !ExifTagAsRead(record.ExifTreeAsRead(), table[row]); });
}

// The typed Exif texts into the record; false with the field's name at the first that does not read.
// changed: the record's Exif now differs from what the file holds.
bool ApplyExif(TIOParamsVals& record, const TMetaEdit& edit, bool& changed, QString& reason)
{
    changed = false;
    bool keepMake = false;
    if (edit.FromTemplate) {
        for (const TFieldEdit& field : edit.Exif)
            if (field.Name == u"Make" && !TakesTemplateMake(record, field.Text))
                keepMake = true;
    }
    for (const TFieldEdit& field : edit.Exif) {
        if (keepMake && (field.Name == u"Make" || field.Name == u"Model"))
            continue;
        if (field.Remove) {
            RemoveExifField(record, field.Name);
            continue;
        }
        // A number typed as 0 is a value even where the record's empty value is 0 too. A row sent as
        // it showed is no edit: a GPS part shows "0" for a tag the file lacks.
        const bool typed =
            !field.Text.trimmed().isEmpty() && field.Text != ExifRawValue(record, field.Name, edit.Formats);
        if (!CheckExifFieldText(record, field.Name, field.Text, edit.Formats, reason) ||
            !ApplyExifFieldText(record, field.Name, field.Text, edit.Formats, reason))
            return false;
        if (typed)
            MarkZeroEdit(record, field.Name);
    }
    // Nothing differs from what was read (rows marked by clicks, a template of the same values): the
    // file's Exif is left exactly as it is.
    if (!record.ExifReadValues().empty() && ExifFieldValues(record) == record.ExifReadValues() &&
        !AddsZeroTag(record))
        return true;
    record.EXIF_HASEXIF = true;
    changed = true;
    return true;
}

// The typed IPTC texts over the file's own values, and those into the record's list.
bool ApplyIptc(TIOParamsVals& record, const TMetaEdit& edit, QString& reason)
{
    TIptcValues values = ReadIptcValues(record.IPTC_INFO, edit.IptcCodePage, edit.Formats);
    for (const TFieldEdit& field : edit.Iptc) {
        const int index = IptcFieldIndex(field.Name);
        if (index < 0)
            continue;
        QString& value = values[size_t(index)];
        // A date typed into a date field that does not read would be stored as typed.
        if (IsIptcDateField(field.Name) && field.Text != value && !field.Text.trimmed().isEmpty() &&
            !edit.Formats.ReadDate(field.Text).isValid())
            return Fail(reason, field.Name + QStringLiteral(": \"") + field.Text +
                                    QStringLiteral("\" is not a date"));
        value = field.Text;
    }
    WriteIptcFields(record.IPTC_INFO, values, edit.IptcCodePage, edit.Formats);
    return true;
}

bool ParseInt(const std::string& text, int32_t& out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int32_t(v);
    return true;
}

bool ParseReal(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// One field set by its record name, found in the record's field lists; false for an unknown name or a
// value that does not read as the field's kind.
bool SetRecordField(TIOParamsVals& rec, const TRecordFieldEdit& field, QString& reason)
{
    const std::string& name = field.Name;
    const std::string& value = field.Value;
    const auto fail = [&](const std::string& why) { return Fail(reason, QString::fromStdString(why)); };
    for (const auto& f : ExifTextFields())
        if (name == f.Name) {
            rec.*f.Member = value;
            return true;
        }
    for (const auto& f : ExifWideTextFields())
        if (name == f.Name) {
            rec.*f.Member = QString::fromUtf8(value.data(), qsizetype(value.size())).toStdU16String();
            return true;
        }
    for (const auto& f : ExifIntegerFields())
        if (name == f.Name) {
            int32_t v = 0;
            if (!ParseInt(value, v))
                return fail("not a whole number: " + value);
            // Orientation is kept in two fields; the setter writes both.
            if (name == "EXIF_ORIENTATION")
                rec.SetExifOrientation(v);
            else
                rec.*f.Member = v;
            return true;
        }
    for (const auto& f : ExifRealFields())
        if (name == f.Name) {
            double v = 0;
            if (!ParseReal(value, v))
                return fail("not a number: " + value);
            if (name == "EXIF_XRESOLUTION")
                rec.SetExifXResolution(v);
            else if (name == "EXIF_YRESOLUTION")
                rec.SetExifYResolution(v);
            else
                rec.*f.Member = v;
            return true;
        }
    const auto setArray = [&](auto values, auto parse, const char* kind) {
        const auto parts = SplitCommas(value);
        if (parts.size() > values.size())
            return fail("too many values for " + name);
        for (size_t i = 0; i < parts.size(); ++i)
            if (!parse(parts[i], values[i]))
                return fail(std::string(kind) + parts[i]);
        return true;
    };
    for (const auto& f : ExifIntegerArrayFields())
        if (name == f.Name)
            return setArray(f.Values(rec), ParseInt, "not a whole number: ");
    for (const auto& f : ExifRealArrayFields())
        if (name == f.Name)
            return setArray(f.Values(rec), ParseReal, "not a number: ");
    return fail("unknown field: " + name);
}

// One IPTC dataset added, or every one of its number replaced (removed by an empty value).
bool SetDataset(TIPTCInfoList& iptc, const TDatasetEdit& edit, QString& reason)
{
    if (edit.Record < 1 || edit.Record > 255 || edit.Dataset < 0 || edit.Dataset > 255)
        return Fail(reason, QStringLiteral("bad IPTC dataset: %1:%2").arg(edit.Record).arg(edit.Dataset));
    if (!edit.Append) {
        // The list is rebuilt without the dataset's items, keeping the others in order.
        TIPTCInfoList kept;
        for (int i = 0; i < iptc.Count(); ++i) {
            if (iptc.GetRecord(i) == edit.Record && iptc.GetDataset(i) == edit.Dataset)
                continue;
            kept.AddText(iptc.GetRecord(i), iptc.GetDataset(i), iptc.GetText(i));
        }
        iptc.Assign(&kept); // sets the user-changed flag, so a removal alone is written too
        if (edit.Value.empty())
            return true;
    }
    iptc.AddText(edit.Record, edit.Dataset, edit.Value);
    return true;
}

// The fields in the record's own terms. exif: the record's Exif now differs from what the file holds;
// iptc: datasets were edited.
bool ApplyRecordFields(TIOParamsVals& record, const TMetaEdit& edit, bool& exif, bool& iptc, QString& reason)
{
    for (const TRecordFieldEdit& field : edit.Record)
        if (!SetRecordField(record, field, reason))
            return false;
    for (const TDatasetEdit& dataset : edit.Datasets)
        if (!SetDataset(record.IPTC_INFO, dataset, reason))
            return false;
    if (!edit.Record.empty() &&
        (record.ExifReadValues().empty() || ExifFieldValues(record) != record.ExifReadValues())) {
        record.EXIF_HASEXIF = true;
        exif = true;
    }
    iptc = iptc || !edit.Datasets.empty();
    return true;
}

// What is left of the record once its metadata is deleted; false when it held none.
bool StripRecord(TIOParamsVals& record)
{
    if (record.IPTC_INFO.Count() == 0 && !record.EXIF_HASEXIF &&
        !(record.FILETYPE == FormatTiff && HasTiffExifFields(record)))
        return false;
    const int32_t orientation = record.EXIF_ORIENTATION;
    record.ResetMetadata();
    // A TIFF keeps its orientation among its image tags; a JPEG only has the Exif block for it, so a
    // minimal one holds the orientation alone, else portrait photographs would show on their side.
    if (record.FILETYPE == FormatJpeg && orientation >= 2 && orientation <= 8) {
        record.EXIF_HASEXIF = true;
        record.SetExifOrientation(orientation);
    }
    return true;
}

// The in-place patch of a camera-raw file only overwrites tags the file has. The first edited field
// whose tag the file lacks, by its record name; none when every edited field has its tag.
std::optional<QString> FieldMissingInRawFile(const TIOParamsVals& record)
{
    const std::vector<std::string> now = ExifFieldValues(record);
    const std::span<const TExifField> table = ExifFieldTable();
    if (now.size() != record.ExifReadValues().size() || now.size() != table.size())
        return QStringLiteral("Exif");
    for (size_t i = 0; i < table.size(); ++i) {
        if ((now[i] != record.ExifReadValues()[i] || ExifZeroEdited(table[i], record)) &&
            !ExifTagAsRead(record.ExifTreeAsRead(), table[i]))
            return QString::fromLatin1(table[i].Members[0]);
    }
    return std::nullopt;
}

using TWrite = std::function<bool(QString&)>;

// The write of an applied record by the file's writer.
// read: which file the record was read from, when known; the write replaces that file only.
bool ChooseWrite(std::shared_ptr<TImageIO> image, const QString& path, bool exif, bool iptc, bool strip,
                 TWrite& write, bool& anyThread, QString& reason)
{
    TIOParamsVals& record = image->Params;
    const std::optional<platform::TFileIdentity> read = image->Identity;
    switch (MetaWriterOf(record.FILETYPE)) {
    case TMetaWriter::JpegSegments:
        if (strip) {
            // The whole save keeps the compressed image as stored; only parameters were read, so it
            // cannot encode the pixels anew.
            write = [image, path](QString& why) {
                QString text;
                return SaveJpegFile(*image, path, text) || Fail(why, Text(text, "cannot write the file"));
            };
            return true;
        }
        // Both panels' edits in one rewrite; it needs nothing of the record any more.
        write = [edit = JpegSegmentEdit(record, iptc, exif), path, read](QString& why) {
            QString text;
            return RewriteJpegSegments(path, edit, read ? &*read : nullptr, text) ||
                   Fail(why, Text(text, "cannot write the file"));
        };
        anyThread = true;
        return true;
    case TMetaWriter::TiffWhole:
        write = [image, path, read](QString& why) {
            QString text;
            return SaveTiffFile(image->Params, path, read ? &*read : nullptr, text) ||
                   Fail(why, Text(text, "cannot write the file"));
        };
        return true;
    case TMetaWriter::RawPatch:
        if (strip)
            return Fail(reason, QStringLiteral("metadata cannot be deleted from camera-raw files"));
        if (exif) {
            if (const auto missing = FieldMissingInRawFile(record))
                return Fail(reason, *missing + QStringLiteral(": a camera-raw file is patched in place and "
                                                              "has no tag for this field"));
        }
        // Both patches in one replacement: a second write checked against this read would find the
        // file replaced by the first.
        write = [image, exif, iptc, read](QString& why) {
            QString text;
            const platform::TFileIdentity* file = read ? &*read : nullptr;
            QString cut;
            const bool written = exif && iptc ? WriteExifAndIptcIntoTiffFile(image->Params, file, cut, text)
                                 : iptc       ? WriteIptcIntoTiffFile(image->Params, file, text)
                                              : WriteExifIntoTiffFile(image->Params, file, cut, text);
            if (!written)
                return Fail(why, Text(text, "the metadata of this raw file cannot be patched"));
            // Saved, and said: a text longer than the file holds room for.
            why = cut;
            return true;
        };
        return true;
    case TMetaWriter::None:
        break;
    }
    return Fail(reason, QStringLiteral("metadata cannot be written into files of this type"));
}

} // namespace

TMetaWriter MetaWriterOf(int fileType)
{
    switch (fileType) {
    case FormatJpeg:
        return TMetaWriter::JpegSegments;
    case FormatTiff:
        return TMetaWriter::TiffWhole;
    default: {
        const auto format = TFormatRegistry::Instance().Find(fileType);
        return format && format->Plugin && format->TiffStructured ? TMetaWriter::RawPatch : TMetaWriter::None;
    }
    }
}

bool CanSaveInto(const QString& path)
{
    return platform::IsRegularFile(platform::LocalPath(path)) && CanWriteMetadata(path);
}

TKeptStamp::TKeptStamp(const QString& path)
    : path_(platform::LocalPath(path)), stamp_(platform::ReadFileStamp(path_))
{
}

TKeptStamp::TKeptStamp(TKeptStamp&& other) noexcept
{
    *this = std::move(other);
}

TKeptStamp& TKeptStamp::operator=(TKeptStamp&& other) noexcept
{
    if (this != &other) {
        PutBack();
        path_ = std::move(other.path_);
        stamp_ = std::exchange(other.stamp_, std::nullopt);
        read_ = std::exchange(other.read_, std::nullopt);
    }
    return *this;
}

TKeptStamp::~TKeptStamp()
{
    PutBack();
}

void TKeptStamp::PutBack()
{
    // Through the name only while it leads where the file was read, never to a file put in its place.
    const auto now = stamp_ && read_ ? platform::IdentityOf(path_) : std::nullopt;
    if (stamp_ && (!read_ || (now && now->Path == read_->Path)))
        platform::WriteFileStamp(read_ ? read_->Path : path_, *stamp_);
    stamp_.reset();
}

bool TKeptStamp::NoLongerAsRead() const
{
    if (!read_)
        return false;
    const auto now = platform::IdentityOf(path_);
    return !now || !now->SameState(*read_);
}

TPreparedSave::TPreparedSave(TPreparedSave&& other) noexcept
{
    *this = std::move(other);
}

TPreparedSave& TPreparedSave::operator=(TPreparedSave&& other) noexcept
{
    if (this != &other) {
        Finish();
        OldLines = std::move(other.OldLines);
        Changes = other.Changes;
        Skipped = other.Skipped;
        AnyThread = other.AnyThread;
        stamp_ = std::move(other.stamp_);
        write_ = std::move(other.write_);
    }
    return *this;
}

TPreparedSave::~TPreparedSave()
{
    Finish();
}

bool TPreparedSave::Write(QString& reason)
{
    reason.clear();
    if (!Changes || !write_)
        return true;
    // A read-only file needs no write permission: the safe write replaces it, keeping its mode.
    const bool written = write_(reason);
    write_ = nullptr;
    return written;
}

void TPreparedSave::Finish()
{
    stamp_.PutBack();
    write_ = nullptr;
}

namespace {

// PrepareSave with the edit given, or made by editOf from the record read.
bool Prepare(const QString& path, const TMetaEdit* given, const TEditOf* editOf, TPreparedSave& save,
             QString& reason, const platform::TFileIdentity* loaded, TKeptStamp& stamp, TWrite& write)
{
    // Before the read, which would pass for the last access.
    stamp = TKeptStamp(path);
    const auto fail = [&](const QString& why) {
        return Fail(reason, why.isEmpty() ? QStringLiteral("the file cannot be read") : why);
    };
    auto image = std::make_shared<TImageIO>();
    image->Params.JPEG_ENABLEADJUSTORIENTATION = true;
    image->KeepIdentity = true;
    if (!image->ReadParamsFromFile(path))
        return fail(image->errorString());
    std::string elsewhere;
    if (loaded &&
        !platform::StillLeadsThere(*loaded, *image->Identity, platform::LocalPath(path), &elsewhere)) {
        stamp.Drop(); // the stamp was read through the name too: of a file that is not ours to touch
        return fail(QString::fromStdString(elsewhere));
    }
    if (image->Identity)
        stamp.Follow(*image->Identity);
    TIOParamsVals& record = image->Params;
    if (MetaWriterOf(record.FILETYPE) == TMetaWriter::None)
        return fail(QStringLiteral("metadata cannot be written into files of this type"));
    std::optional<TMetaEdit> made;
    if (editOf) {
        QString why;
        switch ((*editOf)(path, record, made.emplace(), why)) {
        case TEditMade::Edit:
            break;
        case TEditMade::Skip:
            save.Skipped = true;
            return true;
        case TEditMade::Fail:
            return fail(why);
        }
    }
    const TMetaEdit& edit = made ? *made : *given;
    save.OldLines = MetadataLines(record, edit.Formats, edit.IptcCodePage);

    bool exif = false;
    bool iptc = !edit.Strip && !edit.Iptc.empty();
    QString why;
    if (edit.Strip) {
        save.Changes = StripRecord(record);
    } else {
        if ((!edit.Exif.empty() && !ApplyExif(record, edit, exif, why)) ||
            (!edit.Iptc.empty() && !ApplyIptc(record, edit, why)) ||
            !ApplyRecordFields(record, edit, exif, iptc, why))
            return fail(why);
        save.Changes = exif || iptc;
    }
    if (save.Changes && !ChooseWrite(image, path, exif, iptc, edit.Strip, write, save.AnyThread, why))
        return fail(why);
    return true;
}

} // namespace

bool PrepareSave(const QString& path, const TMetaEdit& edit, TPreparedSave& save, QString& reason,
                 const platform::TFileIdentity* loaded)
{
    save = TPreparedSave();
    return Prepare(path, &edit, nullptr, save, reason, loaded, save.stamp_, save.write_);
}

bool PrepareSave(const QString& path, const TEditOf& editOf, TPreparedSave& save, QString& reason,
                 const platform::TFileIdentity* loaded)
{
    save = TPreparedSave();
    return Prepare(path, nullptr, &editOf, save, reason, loaded, save.stamp_, save.write_);
}

QStringList MetadataLines(const TIOParamsVals& record, const LocaleFormats& formats, int iptcCodePage)
{
    QStringList lines;
    for (const auto& section :
         {std::span<const TTagStructG>(ExifImageFields), std::span<const TTagStructG>(ExifCameraFields),
          std::span<const TTagStructG>(ExifGpsFields)}) {
        for (const TTagStructG& field : section) {
            const QString name = QString::fromLatin1(field.Name);
            lines.append(name + u'=' + ExifStoredValue(record, name, formats));
        }
    }
    const TIptcValues values = ReadIptcValues(record.IPTC_INFO, iptcCodePage, formats);
    for (size_t i = 0; i < IptcFields.size(); ++i)
        lines.append(QString::fromLatin1(IptcFields[i].Name) + u'=' + values[i]);
    return lines;
}
