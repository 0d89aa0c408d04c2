/*
 * Decides, for one search thread, whether a file meets the conditions of a search. MakeSearchJob
 * turns the conditions into masks, readable extensions and IPTC rows. A TSearchMatcher built on
 * that job binds each condition to a rule once. IsCandidate then filters file names by extension,
 * and MatchFile evaluates the conditions in order, reading the file's metadata at most once and
 * only when a rule needs it. Each test gives true, false or nullopt, and a nullopt leaves the
 * running verdict as it was.
 */
#include "tools/SearchMatch.h"

#include "base/qmIniRegistry.h"
#include "core/AnsiText.h"
#include "core/qmConst.h"
#include "core/qmExifValueLists.h"
#include "core/qmIptcFields.h"
#include "core/qmIptcText.h"
#include "imaging/FormatRegistry.h"

#include <array>
#include <cstring>

namespace {

using TValue = std::optional<bool>;
using TCondition = TSearchCondition;

// Extensions a kind has beside those the kind table lists: the table names only ".jpg" for JPEG,
// while the file formats, the preferences and Turnkit treat ".jpeg" and ".jpe" as JPEG too.
struct TExtraExtensions
{
    // Matched against FileKinds[i].Name with strcmp, so it must be spelled as in the kind table.
    const char* Kind;
    std::array<const char*, 2> Extensions;
};
// For the kind "Jpeg" whose table entry gives ".jpg", SearchMasks yields "*.jpg", "*.jpeg" and
// "*.jpe".
constexpr std::array<TExtraExtensions, 1> ExtraKindExtensions{{{"Jpeg", {".jpeg", ".jpe"}}}};

// The comparison a condition's Choice selects: 0 less than, 1 greater than, 2 equal, 3 not equal.
// Any other Choice never holds.
template <class T> bool OrderedTest(int choice, T value, T operand)
{
    switch (choice) {
    case 0:
        return value < operand;
    case 1:
        return value > operand;
    case 2:
        return value == operand;
    case 3:
        return value != operand;
    default:
        return false;
    }
}

TValue IntTest(const TCondition& c, int64_t value)
{
    // Zero is taken as "no value", so the condition is not evaluated for this file rather than
    // compared.
    if (value == 0)
        return std::nullopt;
    return OrderedTest<int64_t>(c.Choice, value, c.IntValue);
}

TValue FloatTest(const TCondition& c, double value)
{
    if (value == 0)
        return std::nullopt;
    return OrderedTest<double>(c.Choice, value, c.FloatValue);
}

TValue DateTest(const TCondition& c, const QDateTime& value)
{
    // An invalid time on either side is not evaluated. For the creation time that is a file system
    // that keeps none.
    if (!value.isValid() || !c.DateValue.isValid())
        return std::nullopt;
    // Both times are compared as milliseconds since the epoch, so time zones and precision below a
    // millisecond play no part.
    return OrderedTest<int64_t>(c.Choice, value.toMSecsSinceEpoch(), c.DateValue.toMSecsSinceEpoch());
}

// Entry Choice of list equals the entry nearest to value.
TValue NearestEntryTest(std::span<const char* const> list, const TCondition& c, double value)
{
    if (value == 0)
        return std::nullopt;
    // A Choice outside the list is a false verdict, not an unevaluated one.
    if (c.Choice < 0 || size_t(c.Choice) >= list.size())
        return false;
    // The value is first mapped to its nearest list entry, and the entries are then compared as
    // text.
    return NearestListValue(list, value) == QLatin1String(list[size_t(c.Choice)]);
}

template <size_t N> TValue CodeTest(const std::array<TCodeCaption, N>& list, const TCondition& c, int value)
{
    // As in NearestEntryTest, an out-of-range Choice fails the condition.
    if (c.Choice < 0 || size_t(c.Choice) >= list.size())
        return false;
    // The entry's Code text is parsed as a number. Code "16" matches the value 16.
    return QString::fromLatin1(list[size_t(c.Choice)].Code).toInt() == value;
}

} // namespace

bool TextTest(const TSearchCondition& condition, const QString& value)
{
    const QString text = condition.Text.toLower();
    // With an empty search text, contains is false, so Choice 1 ("does not contain") holds for
    // every value. Text "IMG" in "img_01.jpg" is contained, so Choice 0 holds and Choice 1 does
    // not.
    const bool contains = !text.isEmpty() && value.toLower().contains(text);
    return condition.Choice == 1 ? !contains : contains;
}

// How one field is evaluated; Test gives nullopt when the condition is not evaluated for the file.
struct TSearchMatcher::TRule
{
    const char* Name;
    bool NeedsParams; // the file's metadata must be read first
    bool NeedsStamp;  // the file's size or times
    // Called with the condition, the walk's data and the matcher's image object, whose metadata is
    // read only when NeedsParams is set.
    TValue (*Test)(const TCondition& c, const TSearchCandidate& file, const TImageIO& io);
};

namespace {

using TRule = TSearchMatcher::TRule;

TValue NotEvaluated(const TCondition&, const TSearchCandidate&, const TImageIO&)
{
    return std::nullopt;
}

// Filetype and the IPTC fields are handled by MatchFile itself (the masks; MatchIptc).
constexpr std::array<TRule, 19> SearchRules{{
    {"Filename", false, false,
     [](const TCondition& c, const TSearchCandidate& f, const TImageIO&) -> TValue {
         // Only the name, not the folder part of the path.
         return TextTest(c, f.Name);
     }},
    {"CreateTime", false, true,
     [](const TCondition& c, const TSearchCandidate& f, const TImageIO&) { return DateTest(c, f.Creation); }},
    {"WriteTime", false, true,
     [](const TCondition& c, const TSearchCandidate& f, const TImageIO&) { return DateTest(c, f.Write); }},
    {"FileSize", false, true,
     [](const TCondition& c, const TSearchCandidate& f, const TImageIO&) { return IntTest(c, f.Size); }},
    {"Bitspersample", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         // The format details keep their defaults after a failed read; such a file has no depth.
         return IntTest(c, io.Params.FILETYPE != 0 ? io.Format.BitsPerSample : 0);
     }},
    {"Height", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return IntTest(c, io.Params.HEIGHT);
     }},
    {"Width", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return IntTest(c, io.Params.WIDTH);
     }},
    {"ISOSpeedRatings", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return IntTest(c, io.Params.GetIsoSpeedRating(0));
     }},
    {"WhiteBalance", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return IntTest(c, io.Params.EXIF_WHITEBALANCE);
     }},
    {"FNumber", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return FloatTest(c, io.Params.EXIF_FNUMBER);
     }},
    {"FocalLength", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return FloatTest(c, io.Params.EXIF_FOCALLENGTH);
     }},
    {"FocalLengthIn35mmFilm", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) {
         return FloatTest(c, io.Params.EXIF_FOCALLENGTHIN35MMFILM);
     }},
    {"Model", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (io.Params.EXIF_MODEL.empty())
             return std::nullopt;
         // The Exif ASCII bytes are turned into text before the case-blind test.
         return TextTest(c, ExifAsciiToText(io.Params.EXIF_MODEL));
     }},
    {"Imagedescription", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (io.Params.EXIF_IMAGEDESCRIPTION.empty())
             return std::nullopt;
         return TextTest(c, ExifAsciiToText(io.Params.EXIF_IMAGEDESCRIPTION));
     }},
    {"ColorSpace", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (!io.Params.EXIF_HASEXIF)
             return std::nullopt;
         // The value only counts when the file has an Exif block at all; otherwise its fields
         // would hold the reset defaults.
         return CodeTest(ColorSpaceList, c, io.Params.EXIF_COLORSPACE);
     }},
    {"ExposureTime", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (!io.Params.EXIF_HASEXIF)
             return std::nullopt;
         return NearestEntryTest(ExposureTimeValues, c, io.Params.EXIF_EXPOSURETIME);
     }},
    {"ExposureBiasValue", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (!io.Params.EXIF_HASEXIF)
             return std::nullopt;
         return NearestEntryTest(ExposureBiasValues, c, io.Params.EXIF_EXPOSUREBIASVALUE);
     }},
    {"ExposureProgram", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (!io.Params.EXIF_HASEXIF)
             return std::nullopt;
         // Here the Choice itself is the program code, with no list between them.
         return c.Choice == io.Params.EXIF_EXPOSUREPROGRAM;
     }},
    {"Flash", true, false,
     [](const TCondition& c, const TSearchCandidate&, const TImageIO& io) -> TValue {
         if (!io.Params.EXIF_HASEXIF)
             return std::nullopt;
         return CodeTest(FlashList, c, io.Params.EXIF_FLASH);
     }},
}};

// Stand-ins: the kind condition holds through the masks; an unknown field is never evaluated.
constexpr TRule FiletypeRule{"Filetype", false, false, NotEvaluated};
// Test is null: Evaluate sends this rule to MatchIptc before it could be called.
constexpr TRule IptcRule{"", true, false, nullptr};
constexpr TRule UnknownRule{"", false, false, NotEvaluated};

} // namespace

QStringList SearchMasks(const TSearchConditions& conditions)
{
    QStringList masks;
    for (const TSearchCondition& condition : conditions) {
        if (condition.FieldName != u"Filetype")
            continue;
        // Each "Filetype" condition adds its kind's extensions, so two such conditions widen the
        // masks to both kinds.
        QStringList extensions = ExtensionsOfKind(condition.Choice);
        // The extra extensions are added only for a Choice inside the kind table.
        if (condition.Choice >= 0 && size_t(condition.Choice) < FileKinds.size())
            for (const TExtraExtensions& extra : ExtraKindExtensions)
                if (std::strcmp(extra.Kind, FileKinds[size_t(condition.Choice)].Name) == 0)
                    for (const char* extension : extra.Extensions)
                        extensions.append(QString::fromLatin1(extension));
        for (const QString& extension : extensions) {
            const QString mask = u'*' + extension;
            // Duplicates are dropped regardless of case, so "*.JPG" and "*.jpg" give one mask.
            if (!masks.contains(mask, Qt::CaseInsensitive))
                masks.append(mask);
        }
    }
    // With no "Filetype" condition, every readable file is a candidate.
    if (masks.isEmpty())
        masks.append(QStringLiteral("*.*"));
    return masks;
}

TSearchJob MakeSearchJob(const TSearchConditions& conditions, int matchChoice, const QStringList& roots)
{
    TSearchJob job;
    job.Conditions = conditions;
    job.MatchChoice = matchChoice;
    job.Roots = roots;
    job.Masks = SearchMasks(conditions);
    // Stored lower case, matching IsCandidate's lower-cased lookup.
    for (const TFormatInfo& format : TFormatRegistry::Instance().All())
        for (const QString& extension : format.Extensions)
            job.ReadableExtensions.insert(extension.toLower());
    for (const TSearchCondition& condition : conditions) {
        // Only IPTC field names give a row of 0 or more. Those conditions are later judged by
        // MatchIptc.
        const int row = IptcFieldIndex(condition.FieldName);
        if (row >= 0)
            job.IptcRows.insert(condition.FieldName, row);
    }
    // The settings file is opened only when an IPTC condition needs it: it may be locked by a
    // writer for a while.
    if (!job.IptcRows.isEmpty()) {
        // Taken here on the window thread, so the search thread never reads the settings itself.
        job.IptcCodePage = int(TRegestrySettings().ReadIptcCodePage());
        job.Formats = LocaleFormats::Current();
    }
    return job;
}

TSearchMatcher::TSearchMatcher(const TSearchJob& job) : job_(job)
{
    // The same "*.*" test SearchMasks uses for "no kind chosen".
    allKinds_ = job.Masks.size() == 1 && job.Masks.front() == u"*.*";
    if (!allKinds_)
        for (const QString& mask : job.Masks)
            suffixes_.append(mask.mid(1).toLower());
    for (const TSearchCondition& condition : job.Conditions) {
        // A field name found nowhere keeps UnknownRule and is never evaluated.
        const TRule* rule = &UnknownRule;
        if (condition.FieldName == u"Filetype")
            rule = &FiletypeRule;
        else if (job.IptcRows.contains(condition.FieldName))
            rule = &IptcRule;
        else
            for (const TRule& candidate : SearchRules)
                if (condition.FieldName == QLatin1String(candidate.Name))
                    rule = &candidate;
        // The walk stamps files when any one condition needs it.
        needsStamp_ = needsStamp_ || rule->NeedsStamp;
        // rules_[i] belongs to Conditions[i]. MatchFile and Evaluate rely on that order.
        rules_.push_back(rule);
    }
}

bool TSearchMatcher::IsCandidate(const QString& name) const
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name without a dot, or whose last extension has no reader, is never a candidate.
    if (dot < 0 || !job_.ReadableExtensions.contains(name.mid(dot + 1).toLower()))
        return false;
    if (allKinds_)
        return true;
    for (const QString& suffix : suffixes_)
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

bool TSearchMatcher::MatchFile(const TSearchCandidate& candidate)
{
    // Limited to the chosen kinds, every candidate already meets its "Filetype" condition.
    bool result = !allKinds_;
    // Cleared for each candidate, so metadata is read at most once per file however many
    // conditions need it.
    read_ = false;
    for (size_t i = 0; i < job_.Conditions.size(); ++i) {
        const TSearchCondition& condition = job_.Conditions[i];
        // Read just before the first condition that needs metadata. If an earlier condition
        // already decides, the file is never opened.
        if (rules_[i]->NeedsParams)
            EnsureParamsRead(candidate, condition);
        if (const TValue value = Evaluate(i, candidate))
            result = *value;
        // Mode 0 ("any") stops at the first true verdict, mode 1 ("all") at the first false one.
        if (job_.MatchChoice == 0 ? result : !result)
            break;
    }
    return result;
}

std::optional<bool> TSearchMatcher::Evaluate(size_t index, const TSearchCandidate& candidate) const
{
    const TRule* rule = rules_[index];
    // Checked before Test, whose pointer is null for IptcRule.
    if (rule == &IptcRule)
        return MatchIptc(job_.Conditions[index]);
    return rule->Test(job_.Conditions[index], candidate, image_);
}

void TSearchMatcher::EnsureParamsRead(const TSearchCandidate& candidate, const TSearchCondition&)
{
    if (read_)
        return;
    read_ = true;
    ReadImageParams(candidate.Path);
}

void TSearchMatcher::ReadImageParams(const QString& path)
{
    // A failed read must not leave the previous candidate's values to judge this file by.
    image_.Params.ResetMetadata();
    image_.Params.WIDTH = 0;
    image_.Params.HEIGHT = 0;
    image_.Params.FILETYPE = 0;
    image_.Format = TImageFormatParams();
    // Counts every attempt, including reads that fail or find no known format.
    ++readCount_;
    try {
        // By content, whatever the extension says. A TIFF file is read by its directories only: the
        // search never decodes a picture.
        const int format = TImageIO::ContentFormatOf(path);
        // A file of unknown content is not read and keeps the reset record.
        if (format != FormatUnknown)
            image_.ReadParamsFromFileFormat(path, format);
    } catch (...) {
        // An unreadable file is judged by the empty record.
    }
}

std::optional<bool> TSearchMatcher::MatchIptc(const TSearchCondition& condition) const
{
    const TIOParamsVals& record = image_.Params;
    const TIPTCInfoList& list = record.IPTC_INFO;
    // The keywords of a photo without Exif (a scan, one captioned here) count as any others; a file
    // without either block says nothing about them.
    if (list.Count() == 0)
        return record.EXIF_HASEXIF ? std::optional<bool>(false) : std::nullopt;
    const auto row = job_.IptcRows.find(condition.FieldName);
    // A field missing from the job's rows cannot match.
    if (row == job_.IptcRows.end())
        return false;
    const TIptc_item& field = IptcFields[size_t(*row)];
    // The file lacks this dataset: the condition fails instead of testing an empty text.
    if (list.IndexOf(field.Record, field.Dataset) < 0)
        return false;
    // The charset comes from the record when it declares one, with the saved code page otherwise.
    const QString text = IptcReadValue(list, field, IptcCharsetOf(list, job_.IptcCodePage), job_.Formats);
    return TextTest(condition, text);
}
