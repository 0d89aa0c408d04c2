/*
 * Holds the constant table of the 68 record 2 datasets and the lookups that the IPTC read, write
 * and panel code use. Each lookup is a linear scan of a small constant array and returns the first
 * match. A row's position in IptcFields is therefore the index callers use into TIptcValues.
 * Whether a field is converted as a date or a time depends only on its name in DateFields or
 * TimeFields, never on its editor kind. Whether a value is split at ";" depends only on its
 * dataset number.
 */
#include "core/qmIptcFields.h"

#include <algorithm>

namespace {

// Matched against a field name as exact, case-sensitive text. A name missing here is read and
// written as plain text whatever its row's editor is, and a name listed here is converted even
// when its row's editor is edNormal.
constexpr std::array<const char*, 5> DateFields{
    "ReleaseDate", "ExpirationDate", "DateCreated", "DigitalCreationDate", "ReferenceDate",
};
// Only matched by name and never looked up in IptcFields, so an entry needs no table row for
// IsIptcTimeField to answer true.
constexpr std::array<const char*, 5> TimeFields{
    "ReleaseTime", "ExpirationTime", "TimeCreated", "DigitalCreationTime", "ReferenceTime",
};

// Record 2 datasets marked repeatable in the IPTC information interchange model: object attribute,
// subject reference, supplemental categories, keywords, content location code and name, reference
// service, date and number, by-line and its title, contact, writer/editor.
constexpr std::array<int, 13> RepeatableDatasets{4, 12, 20, 25, 26, 27, 45, 47, 50, 80, 85, 118, 122};

// Compares each entry with name as a Latin-1 view and stops at the first equal one. There is no
// case folding or trimming, so "releasedate" or "ReleaseDate " gives false. An empty name matches
// nothing, since no entry is empty.
bool InNames(std::span<const char* const> names, const QString& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&name](const char* each) { return name == QLatin1StringView(each); });
}

} // namespace

// clang-format off
const std::array<TIptc_item, IptcFieldCount> IptcFields{{
    {2, 3, "ObjectTypeReference", "Object Type Reference", 67, TEditorKind::edNormal},
    {2, 4, "ObjectAttributeReference", "Object Attribute Reference", 68, TEditorKind::edNormal},
    {2, 5, "ObjectName", "Object Name", 64, TEditorKind::edNormal},
    {2, 7, "EditStatus", "Edit Status", 64, TEditorKind::edNormal},
    {2, 8, "EditorialUpdate", "Editorial Update", 2, TEditorKind::edNumeric},
    {2, 10, "Urgency", "Urgency", 1, TEditorKind::edNumeric},
    {2, 12, "SubjectReference", "Subject Reference", 236, TEditorKind::edNormal},
    {2, 15, "Category", "Category", 3, TEditorKind::edNormal},
    {2, 20, "SupplementalCategories", "Supplemental Categories", 32, TEditorKind::edNormal},
    {2, 22, "FixtureIdentifier", "Fixture Identifier", 32, TEditorKind::edNormal},
    {2, 25, "Keywords", "Keywords", 64, TEditorKind::edCustom},
    {2, 26, "ContentLocationCode", "Content Location Code", 3, TEditorKind::edNormal},
    {2, 27, "ContentLocationName", "Content Location Name", 64, TEditorKind::edNormal},
    {2, 30, "ReleaseDate", "Release Date", 8, TEditorKind::edDateEdit},
    {2, 35, "ReleaseTime", "Release Time", 8, TEditorKind::edTimeSpinEdit},
    {2, 37, "ExpirationDate", "Expiration Date", 8, TEditorKind::edDateEdit},
    {2, 38, "ExpirationTime", "Expiration Time", 8, TEditorKind::edTimeSpinEdit},
    {2, 40, "SpecialInstructions", "Special Instructions", 256, TEditorKind::edNormal},
    {2, 42, "ActionAdvised", "Action Advised", 2, TEditorKind::edCustom},
    {2, 45, "ReferenceService", "Reference Service", 10, TEditorKind::edNormal},
    {2, 47, "ReferenceDate", "Reference Date", 8, TEditorKind::edNormal},
    {2, 50, "ReferenceNumber", "Reference Number", 8, TEditorKind::edNumeric},
    {2, 55, "DateCreated", "Date Created", 8, TEditorKind::edDateEdit},
    {2, 60, "TimeCreated", "Time Created", 8, TEditorKind::edTimeSpinEdit},
    {2, 62, "DigitalCreationDate", "Digital Creation Date", 8, TEditorKind::edDateEdit},
    {2, 63, "DigitalCreationTime", "Digital Creation Time", 8, TEditorKind::edTimeSpinEdit},
    {2, 65, "OriginatingProgram", "Originating Program", 32, TEditorKind::edNormal},
    {2, 70, "ProgramVersion", "Program Version", 10, TEditorKind::edNormal},
    {2, 75, "ObjectCycle", "Object Cycle", 1, TEditorKind::edCustom},
    {2, 80, "By-line", "By-line", 32, TEditorKind::edNormal},
    {2, 85, "By-lineTitle", "By-line Title", 32, TEditorKind::edNormal},
    {2, 90, "City", "City", 32, TEditorKind::edNormal},
    {2, 92, "Sub-location", "Sub-location", 32, TEditorKind::edNormal},
    {2, 95, "Province/State", "Province / State", 32, TEditorKind::edNormal},
    {2, 100, "Country/PrimaryLocationCode", "Country / Primary Location Code", 3, TEditorKind::edNormal},
    {2, 101, "Country/PrimaryLocationName", "Country / Primary Location Name", 64, TEditorKind::edNormal},
    {2, 103, "OriginalTransmissionReference", "Original Transmission Reference", 32, TEditorKind::edNormal},
    {2, 105, "Headline", "Headline", 256, TEditorKind::edNormal},
    {2, 110, "Credit", "Credit", 32, TEditorKind::edNormal},
    {2, 115, "Source", "Source", 32, TEditorKind::edNormal},
    {2, 116, "CopyrightNotice", "Copyright Notice", 128, TEditorKind::edNormal},
    {2, 118, "Contact", "Contact", 128, TEditorKind::edNormal},
    {2, 120, "Caption/Abstract", "Caption / Abstract", 2000, TEditorKind::edNormal},
    {2, 121, "LocalCaption", "Local Caption", 256, TEditorKind::edNormal},
    {2, 122, "Writer/Editor", "Writer / Editor", 32, TEditorKind::edNormal},
    {2, 125, "RasterizedCaption", "Rasterized Caption", 7360, TEditorKind::edNormal},
    {2, 130, "ImageType", "Image Type", 2, TEditorKind::edNormal},
    {2, 131, "ImageOrientation", "Image Orientation", 1, TEditorKind::edCustom},
    {2, 135, "LanguageIdentifier", "Language Identifier", 3, TEditorKind::edNormal},
    {2, 150, "AudioType", "Audio Type", 2, TEditorKind::edCustom},
    {2, 151, "AudioSamplingRate", "Audio Sampling Rate", 6, TEditorKind::edNumeric},
    {2, 152, "AudioSamplingResolution", "Audio Sampling Resolution", 2, TEditorKind::edNumeric},
    {2, 153, "AudioDuration", "Audio Duration", 6, TEditorKind::edNumeric},
    {2, 154, "AudioOutCue", "Audio Out Cue", 64, TEditorKind::edNormal},
    {2, 184, "JobID", "JobID", 64, TEditorKind::edNormal},
    {2, 185, "MasterDocumentID", "Master Document ID", 256, TEditorKind::edNormal},
    {2, 186, "ShortDocumentID", "Short Document ID", 64, TEditorKind::edNormal},
    {2, 187, "UniqueDocumentID", "Unique Document ID", 128, TEditorKind::edNormal},
    {2, 188, "OwnerID", "Owner ID", 128, TEditorKind::edNormal},
    {2, 200, "ObjectPreviewFileFormat", "Object Preview File Format", -1, TEditorKind::edCustom},
    {2, 201, "ObjectPreviewFileVersion", "Object Preview File Version", -1, TEditorKind::edNumeric},
    {2, 202, "ObjectPreviewData", "Object Preview Data", 256000, TEditorKind::edNormal},
    {2, 221, "Prefs", "Prefs", 64, TEditorKind::edNormal},
    {2, 225, "ClassifyState", "Classify State", 64, TEditorKind::edNormal},
    {2, 228, "SimilarityIndex", "Similarity Index", 32, TEditorKind::edNormal},
    {2, 230, "DocumentNotes", "Document Notes", 1024, TEditorKind::edNormal},
    {2, 231, "DocumentHistory", "Document History", 256, TEditorKind::edNormal},
    {2, 232, "ExifCameraInfo", "Exif Camera Info", 4096, TEditorKind::edNormal},
}};
// clang-format on

int IptcFieldIndex(const QString& name)
{
    // Returns the first row whose Name equals name; the table's names are all distinct, so it is
    // the only one. For example "Keywords" gives 10, counting ObjectTypeReference as 0, and that
    // is the slot its text takes in TIptcValues.
    for (size_t i = 0; i < IptcFields.size(); ++i)
        if (name == QLatin1StringView(IptcFields[i].Name))
            return int(i);
    // Names that appear only in TimeFields, such as "ReferenceTime", also land here. A caller must
    // test for -1 before indexing IptcFields or TIptcValues.
    return -1;
}

// Every row has record 2, so any other record gives -1. Dataset numbers are unique in the table.
// (2, 25) gives 10, while (2, 0) and any dataset without a row give -1.
int IptcFieldIndexOf(int record, int dataset)
{
    for (size_t i = 0; i < IptcFields.size(); ++i)
        if (IptcFields[i].Record == record && IptcFields[i].Dataset == dataset)
            return int(i);
    return -1;
}

bool IsIptcDateField(const QString& name)
{
    return InNames(DateFields, name);
}

bool IsIptcTimeField(const QString& name)
{
    return InNames(TimeFields, name);
}

// False for every record but 2. (2, 25) is among the 13 numbers, so a keywords value is cut at ";"
// into several datasets. (2, 105) is not, so a headline keeps its semicolons in one dataset.
bool IsRepeatableIptcDataset(int record, int dataset)
{
    return record == 2 && std::find(RepeatableDatasets.begin(), RepeatableDatasets.end(), dataset) !=
                              RepeatableDatasets.end();
}

// The pointer refers into the inline constexpr array, so it stays valid for the program's lifetime
// and needs no freeing. Fields without a list give nullptr, "Keywords" among them although its
// editor kind is edCustom.
const TIptcValueList* IptcValueListOf(const QString& name)
{
    for (const TIptcValueList& list : IptcValueLists)
        if (name == QLatin1StringView(list.Name))
            return &list;
    return nullptr;
}
