/*
 * Converts IPTC datasets to the display texts of TIptcValues and back. Reading collects every
 * dataset of a field, decodes it by the block's character set and joins the pieces with "; ".
 * Eight-digit dates and six-digit times are then shown in the user's formats. Writing encodes only
 * the fields whose text differs from what the list reads back now. It moves an ANSI block to UTF-8
 * when a changed text does not fit, then rebuilds the whole list with the new datasets in place of
 * the old ones.
 */
#include "core/qmIptcText.h"

#include "core/AnsiText.h"
#include "core/qmUtils.h"
#include "metadata/IptcCharset.h"
#include "metadata/Utf8.h"

#include <QDate>
#include <QStringDecoder>
#include <QTime>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The only record whose datasets are matched to field rows; datasets of every other record pass
// through WriteIptcFields unchanged.
constexpr int ApplicationRecord = 2;
// Version 2 of the application record, the first dataset of a record 2 that we start.
constexpr std::string_view RecordVersion2{"\x00\x02", 2};

// True only for exactly count ASCII digits. Anything else (hand-typed text, a text of another
// length, or several datasets joined with "; ") bypasses the parsers and shows as stored.
bool AllDigits(const QString& text, qsizetype count)
{
    return text.size() == count &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Returns nullopt when IsUtf8 rejects the bytes, so the caller falls back to ANSI. fromRawData
// does not copy, so the view only has to outlive the decode call.
std::optional<QString> Utf8Text(std::string_view bytes)
{
    if (!IsUtf8(bytes))
        return std::nullopt;
    // A leading byte-order mark is kept as a character, as the bytes hold it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
}

struct TDataset
{
    int Record;
    int Dataset;
    std::string Bytes;
};

// The position before the first dataset that sorts after (record, dataset).
size_t SortedPlace(const std::vector<TDataset>& list, int record, int dataset)
{
    // A linear scan that returns the list's end when nothing sorts after. For (1,90),(2,5),(2,120)
    // and the key (2,25) it returns 2. With dataset -1 it returns the place before every dataset
    // of that record.
    const auto after = std::find_if(list.begin(), list.end(), [&](const TDataset& each) {
        return each.Record > record || (each.Record == record && each.Dataset > dataset);
    });
    return size_t(after - list.begin());
}

// The datasets of a field's value: one per ";" piece for repeatable datasets, else the whole value.
std::vector<std::string> EncodeValue(const TIptc_item& field, const QString& value, TIptcCharset charset,
                                     const LocaleFormats& formats)
{
    const QString name = QLatin1StringView(field.Name);
    // Empty pieces yield no dataset, so a value the user emptied removes the field on write, and
    // "a;;b" becomes two datasets. The piece is a copy so that DateTimeToStorage can rewrite it
    // into storage digits.
    const QStringList pieces = IsRepeatableIptcDataset(field.Record, field.Dataset)
                                   ? SplitAtSemicolons(value)
                                   : QStringList{TrimControls(value)};
    std::vector<std::string> datasets;
    for (QString piece : pieces) {
        if (piece.isEmpty())
            continue;
        DateTimeToStorage(name, piece, formats);
        datasets.push_back(IptcTextToBytes(piece, charset));
    }
    return datasets;
}

} // namespace

// A codePage of 1 forces UTF-8; any other value leaves the choice to whether the list itself
// declares UTF-8.
TIptcCharset IptcCharsetOf(const TIPTCInfoList& list, int codePage)
{
    return codePage == 1 || DeclaresUtf8(list) ? TIptcCharset::Utf8 : TIptcCharset::Ansi;
}

// Bytes that are not valid UTF-8 fall back to ANSI, so a UTF-8 block holding stray other bytes
// still shows text. An ANSI block is never tried as UTF-8.
QString IptcBytesToText(std::string_view bytes, TIptcCharset charset)
{
    if (charset == TIptcCharset::Utf8)
        if (auto text = Utf8Text(bytes))
            return *text;
    return AnsiToText(bytes);
}

std::string IptcTextToBytes(const QString& text, TIptcCharset charset)
{
    if (charset == TIptcCharset::Ansi)
        return TextToAnsi(text);
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString IptcReadValue(const TIPTCInfoList& list, const TIptc_item& field, TIptcCharset charset,
                      const LocaleFormats& formats)
{
    // Pieces keep list order. A single dataset can convert, but two joined ones fail the digit
    // test and stay raw. Digits that do not parse are shown as stored.
    QStringList pieces;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetRecord(i) == field.Record && list.GetDataset(i) == field.Dataset)
            pieces.append(IptcBytesToText(list.GetText(i), charset));
    const QString text = pieces.join(QStringLiteral("; "));
    const QString name = QLatin1StringView(field.Name);
    if (IsIptcDateField(name) && AllDigits(text, 8)) {
        QDate date;
        if (TryIptcDateToDateTime(text, date))
            return formats.DateText(date);
    } else if (IsIptcTimeField(name) && AllDigits(text, 6)) {
        QTime time;
        if (TryIptcTimeToDateTime(text, time))
            return formats.TimeText(time);
    }
    return text;
}

TIptcValues ReadIptcValues(const TIPTCInfoList& list, int codePage, const LocaleFormats& formats)
{
    const TIptcCharset charset = IptcCharsetOf(list, codePage);
    TIptcValues values;
    for (size_t i = 0; i < IptcFields.size(); ++i)
        values[i] = IptcReadValue(list, IptcFields[i], charset, formats);
    return values;
}

// Inner empty pieces are kept and only an empty last piece is dropped. So "a;;b" gives "a", "",
// "b", "a;" gives "a", and an empty text gives an empty list.
QStringList SplitAtSemicolons(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u';')
            continue;
        pieces.append(TrimControls(text.mid(start, i - start)));
        start = i + 1;
    }
    const QString last = TrimControls(text.mid(start));
    if (!last.isEmpty())
        pieces.append(last);
    return pieces;
}

// Text that does not read in the user's format is returned unchanged, so it is stored as typed
// rather than dropped.
QString DisplayDateToIptc(const QString& text, const LocaleFormats& formats)
{
    const QDate date = formats.ReadDate(text);
    return date.isValid() ? date.toString(QStringLiteral("yyyyMMdd")) : text;
}

QString DisplayTimeToIptc(const QString& text, const LocaleFormats& formats)
{
    const QTime time = formats.ReadTime(text);
    return time.isValid() ? time.toString(QStringLiteral("HHmmss")) : text;
}

bool DateTimeToStorage(const QString& name, QString& text, const LocaleFormats& formats)
{
    if (IsIptcDateField(name)) {
        text = DisplayDateToIptc(text, formats);
        return true;
    }
    if (IsIptcTimeField(name)) {
        text = DisplayTimeToIptc(text, formats);
        return true;
    }
    return false;
}

void WriteIptcFields(TIPTCInfoList& list, const TIptcValues& values, int codePage,
                     const LocaleFormats& formats)
{
    const std::span<const TIptc_item> fields = IptcFields;
    TIptcCharset charset = IptcCharsetOf(list, codePage);
    const auto fieldOf = [fields](int record, int dataset) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].Record == record && fields[i].Dataset == dataset)
                return int(i);
        return -1;
    };

    // Comparing with the read-back text leaves an unedited field's bytes alone; only changed
    // fields get encoded.
    std::vector<bool> changed(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        changed[i] = values[i] != IptcReadValue(list, fields[i], charset, formats);
    // A typed character the code page lacks would be written as "?": the block becomes UTF-8 instead.
    for (size_t i = 0; i < fields.size(); ++i)
        if (changed[i] && charset == TIptcCharset::Ansi && !FitsAnsi(values[i]))
            charset = TIptcCharset::Utf8;
    std::vector<std::vector<std::string>> encoded(fields.size());
    bool wroteText = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (changed[i])
            encoded[i] = EncodeValue(fields[i], values[i], charset, formats);
        // Stays false when every changed field encodes to nothing, as when values were only
        // emptied.
        wroteText = wroteText || !encoded[i].empty();
    }
    // Declaring UTF-8 in a list that did not covers the texts it keeps too, those of fields without a
    // row included: bytes that are not UTF-8 are written again in UTF-8.
    if (charset == TIptcCharset::Utf8 && wroteText && !DeclaresUtf8(list))
        DeclareUtf8(list);

    std::vector<TDataset> out;
    std::vector<bool> placed(fields.size());
    bool hadRecord2 = false;
    // Copies the list in order. A changed field's first dataset is replaced by its new datasets
    // and its later ones are dropped. A changed field that encodes to nothing is therefore
    // removed.
    for (int i = 0; i < list.Count(); ++i) {
        TDataset item{list.GetRecord(i), list.GetDataset(i), list.GetText(i)};
        hadRecord2 = hadRecord2 || item.Record == ApplicationRecord;
        const int field = item.Record == ApplicationRecord ? fieldOf(item.Record, item.Dataset) : -1;
        if (field >= 0 && changed[size_t(field)]) {
            // The new datasets take the place of the field's first one.
            if (!placed[size_t(field)])
                for (std::string& bytes : encoded[size_t(field)])
                    out.push_back({item.Record, item.Dataset, std::move(bytes)});
            placed[size_t(field)] = true;
            continue;
        }
        out.push_back(std::move(item));
    }
    // Fields that had no dataset before go in at their sorted place, pieces in order. Unchanged
    // fields have no encoded datasets, so nothing is inserted for them.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (placed[i])
            continue;
        size_t at = SortedPlace(out, fields[i].Record, fields[i].Dataset);
        for (std::string& bytes : encoded[i])
            out.insert(out.begin() + ptrdiff_t(at++),
                       TDataset{fields[i].Record, fields[i].Dataset, std::move(bytes)});
    }
    // The record version dataset is added ahead of all record 2 datasets, but only when the list
    // had no record 2 and something was written.
    if (!hadRecord2 && wroteText)
        out.insert(out.begin() + ptrdiff_t(SortedPlace(out, ApplicationRecord, -1)),
                   TDataset{ApplicationRecord, 0, std::string(RecordVersion2)});

    list.Clear();
    for (const TDataset& item : out)
        list.AddBuffer(item.Record, item.Dataset, item.Bytes.size(),
                       reinterpret_cast<const uint8_t*>(item.Bytes.data()));
}
