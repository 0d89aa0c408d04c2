/*
 * Maps IPTC datasets to named entries and back. ParseApp13 finds the first record 2 or 8 dataset
 * in an APP13 payload, then ReadDataset walks forward one dataset at a time and turns each into an
 * entry named from IptcRows or given a Custom_ name. Supplemental categories and keywords fold
 * into one comma list per name. Writes go by name: WriteByName looks the name up in the table,
 * merges repeatable datasets through MergeCommaLists and sets the others through SetOrAdd. Entry
 * names compare without regard to case, and CommaItems and CommaText read and write the same
 * quoted comma syntax.
 */
#include "metadata/IptcReader.h"

#include "metadata/ExifReader.h"

namespace {

// ReadDataset matches rows on both record and tag, because tag 10 occurs in record 2 and in record
// 8. The tag 0 row named SKIP makes the record version dataset produce an empty entry, which is
// then dropped.
constexpr TTagRow IptcRows[] = {
    {0, "SKIP", "Record Version", "", "", nullptr, 2, 64},
    {3, "ObjectType", "Object Type Ref", "", "", nullptr, 2, 67},
    {4, "ObjectAttr", "Object Attribute Ref", "", "", nullptr, 2, 67},
    {5, "ObjectName", "Object name", "", "", nullptr, 2, 64},
    {7, "EditStatus", "Edit Status", "", "", nullptr, 2, 64},
    {8, "EditorialUpdate", "Editorial Update", "", "", nullptr, 2, 2},
    {10, "Urgency", "Urgency", "", "", nullptr, 2, 1},
    {12, "SubRef", "Subject Reference", "", "", nullptr, 2, 236},
    {15, "Category", "Category", "", "", nullptr, 2, 3},
    {20, "SuppCategory", "Supplemental category", "", "", nullptr, 2, 32},
    {22, "FixtureID", "Fixture ID", "", "", nullptr, 2, 32},
    {25, "Keywords", "Keywords", "", "", nullptr, 2, 64},
    {26, "ContentLocCode", "Content Location Code", "", "", nullptr, 2, 3},
    {27, "ContentLocName", "Content Location Name", "", "", nullptr, 2, 64},
    {30, "ReleaseDate", "Release Date", "", "", nullptr, 2, 8},
    {35, "ReleaseTime", "Release Time", "", "", nullptr, 2, 11},
    {37, "ExpireDate", "Expiration Date", "", "", nullptr, 2, 8},
    {38, "ExpireTime", "Expiration Time", "", "", nullptr, 2, 11},
    {40, "SpecialInstru", "Special Instructions", "", "", nullptr, 2, 256},
    {42, "ActionAdvised", "Action Advised", "", "", nullptr, 2, 2},
    {45, "RefService", "Reference Service", "", "", nullptr, 2, 10},
    {47, "RefDate", "Reference Date", "", "", nullptr, 2, 8},
    {50, "RefNumber", "Reference Number", "", "", nullptr, 2, 8},
    {55, "DateCreated", "Date created", "", "", nullptr, 2, 8},
    {60, "TimeCreated", "Time created", "", "", nullptr, 2, 11},
    {62, "DigitizeDate", "Digital Creation Date", "", "", nullptr, 2, 8},
    {63, "DigitizeTime", "Digital Creation Time", "", "", nullptr, 2, 11},
    {65, "OriginatingProgram", "Originating Program", "", "", nullptr, 2, 32},
    {70, "ProgramVersion", "Program version", "", "", nullptr, 2, 10},
    {75, "ObjectCycle", "Object Cycle", "", "", nullptr, 2, 1},
    {80, "ByLine", "ByLine", "", "", nullptr, 2, 32},
    {85, "ByLineTitle", "ByLine Title", "", "", nullptr, 2, 32},
    {90, "City", "City", "", "", nullptr, 2, 32},
    {92, "SubLocation", "Sublocation", "", "", nullptr, 2, 32},
    {95, "State", "Province/State", "", "", nullptr, 2, 32},
    {100, "LocationCode", "Country/Primary Location Code", "", "", nullptr, 2, 3},
    {101, "LocationName", "Country/Primary Location Name", "", "", nullptr, 2, 64},
    {103, "TransmissionRef", "Original Transmission Reference", "", "", nullptr, 2, 32},
    {105, "ImageHeadline", "Image headline", "", "", nullptr, 2, 256},
    {110, "ImageCredit", "Image credit", "", "", nullptr, 2, 32},
    {115, "Source", "Source", "", "", nullptr, 2, 32},
    {116, "Copyright", "Copyright Notice", "", "", nullptr, 2, 128},
    {118, "Contact", "Contact", "", "", nullptr, 2, 128},
    {120, "ImageCaption", "Image caption", "", "", nullptr, 2, 2000},
    {122, "ImageCaptionWriter", "Image caption writer", "", "", nullptr, 2, 32},
    {130, "ImageType", "Image type", "", "", nullptr, 2, 2},
    {131, "Orientation", "Image Orientation", "", "", nullptr, 2, 1},
    {135, "LangID", "Language ID", "", "", nullptr, 2, 3},
    {10, "Subfile", "Subfile", "", "", nullptr, 8, 2},
};

bool IsRepeatable(uint16_t dataset)
{
    // Only the dataset number is tested, so a record 8 dataset with number 20 or 25 would also be
    // merged.
    return dataset == 20 || dataset == 25; // SuppCategory, Keywords
}

// Comma text items: separated by commas; an item in double quotes may hold commas ("" is a quote).
std::vector<std::string> CommaItems(const std::string& text)
{
    std::vector<std::string> items;
    size_t i = 0;
    // The loop runs while i <= size so that a trailing comma yields one more, empty, item; setting
    // i to size + 1 ends it. Empty text produces one empty item, which is dropped, so the result
    // is an empty vector.
    while (i <= text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::string item;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Anything after the closing quote up to the next comma is discarded: '"x,y" z, w'
            // gives "x,y" and "w".
            const size_t comma = text.find(',', i);
            i = comma == std::string::npos ? text.size() + 1 : comma + 1;
        } else {
            const size_t comma = text.find(',', i);
            item = text.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            i = comma == std::string::npos ? text.size() + 1 : comma + 1;
        }
        // Items that are empty after trimming are dropped, so "a,,b" gives two items.
        item = TrimText(item);
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

std::string CommaText(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += ',';
        // Only items holding a comma or a quote are quoted, with inner quotes doubled, so
        // CommaItems reads the output back as the same items.
        if (item.find_first_of(",\"") == std::string::npos) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
    }
    return out;
}

} // namespace

const std::span<const TTagRow> IptcDatasetTable{IptcRows};

std::string MergeCommaLists(const std::string& oldList, const std::string& newList)
{
    // The old items keep their order and case. A new item is appended only when no held item
    // matches it in upper case, and this includes items appended earlier in this loop. For
    // example, "a, B" merged with "b,c,C" gives "a,B,c".
    std::vector<std::string> items = CommaItems(oldList);
    for (const auto& item : CommaItems(newList)) {
        const std::string key = UpperText(item);
        bool held = false;
        for (const auto& have : items)
            held = held || UpperText(have) == key;
        if (!held)
            items.push_back(item);
    }
    return CommaText(items);
}

TTagEntry TIPTCdata::EntryAt(int index) const
{
    // An index out of range returns a copy of EmptyTagEntry instead of failing.
    return index >= 0 && index < Count() ? Entries[size_t(index)] : EmptyTagEntry;
}

int TIPTCdata::IndexOfName(std::string_view name) const
{
    const std::string key = UpperText(name);
    for (size_t i = 0; i < Entries.size(); ++i)
        if (UpperText(Entries[i].Name) == key)
            return int(i);
    return -1;
}

void TIPTCdata::Delete(std::string_view name)
{
    const int i = IndexOfName(name);
    // Only the first entry with the name is removed.
    if (i >= 0)
        Entries.erase(Entries.begin() + i);
}

int TIPTCdata::SetOrAdd(const std::string& name, const std::string& value)
{
    const int i = IndexOfName(name);
    if (i >= 0) {
        // An empty value leaves an existing entry's text as it was.
        if (!value.empty())
            Entries[size_t(i)].Text = value;
        return i;
    }
    const int row = TableIndexOfName(name);
    // A name that is not in the table cannot be added, unlike the Custom_ entries that parsing
    // creates.
    if (row < 0)
        return -1;
    TTagEntry entry = EntryFromRow(IptcDatasetTable[size_t(row)]);
    entry.Text = value;
    return AppendEntry(entry);
}

void TIPTCdata::AddOrMerge(const std::string& name, const std::string& value)
{
    const int i = IndexOfName(name);
    if (i < 0)
        SetOrAdd(name, MergeCommaLists("", value));
    else if (!value.empty())
        Entries[size_t(i)].Text = MergeCommaLists(Entries[size_t(i)].Text, value);
}

int TIPTCdata::WriteByName(const std::string& name, const std::string& value)
{
    const int row = TableIndexOfName(name);
    if (row < 0)
        return -1;
    if (IsRepeatable(IptcDatasetTable[size_t(row)].Tag)) {
        AddOrMerge(name, value);
        // The index is looked up again because AddOrMerge either appends an entry or changes one
        // in place.
        return IndexOfName(name);
    }
    return SetOrAdd(name, value);
}

std::string TIPTCdata::ReadByName(std::string_view name, const std::string& defaultValue) const
{
    const int i = IndexOfName(name);
    return i < 0 ? defaultValue : Entries[size_t(i)].Text;
}

bool TIPTCdata::ReadFromFile(const std::filesystem::path& path)
{
    Clear();
    if (!Owner)
        return false;
    // The owner's reset empties this list rather than freeing it, so this is safe on the owner's own list.
    Owner->ReadFromFile(path);
    // Only the bytes of the owner's IPTC slot are parsed, and nothing is parsed when that slot is
    // absent.
    if (const TSegmentSlot* slot = Owner->Slot(Owner->IptcSlot))
        ParseApp13(slot->Bytes);
    return HasData();
}

int TIPTCdata::TableIndexOfName(std::string_view name)
{
    // Compares in lower case and returns the first matching row.
    const std::string key = LowerText(name);
    for (size_t i = 0; i < IptcDatasetTable.size(); ++i)
        if (LowerText(IptcDatasetTable[i].Name) == key)
            return int(i);
    return -1;
}

int TIPTCdata::AppendEntry(const TTagEntry& entry)
{
    // Entries with tag 0 are not stored; this drops what the SKIP row and failed reads produce.
    if (entry.Tag != 0)
        Entries.push_back(entry);
    return Count() - 1;
}

void TIPTCdata::ParseApp13(const std::string& bytes)
{
    Clear();
    const size_t marker = bytes.find("Photoshop 3.0");
    // The search for the first dataset starts at offset 13 or later, so q - 1 always lies inside
    // the string.
    const int64_t start = marker == std::string::npos ? 13 : int64_t(marker) + 1 + 13;
    const int64_t length = int64_t(bytes.size());
    int64_t p = 0;
    for (int64_t q = start; q < length; ++q) {
        const uint8_t record = uint8_t(bytes[size_t(q)]);
        // p is set to the dataset byte, one after the record byte, which is the position
        // ReadDataset expects. p stays 0 only when no such pair is found, since q starts at 13 or
        // more.
        if (uint8_t(bytes[size_t(q - 1)]) == 0x1C && (record == 2 || record == 8)) {
            p = q + 1;
            break;
        }
    }
    if (p == 0)
        return;
    while (p < length - 2) {
        const uint8_t dataset = uint8_t(bytes[size_t(p)]); // p < length - 2, so p + 1 is inside
        const TTagEntry entry = ReadDataset(bytes, p);
        // Entries with tag 0 bypass the merge, so that AddOrMerge never receives an empty name.
        if (IsRepeatable(dataset) && entry.Tag != 0)
            AddOrMerge(entry.Name, entry.Text);
        else
            AppendEntry(entry);
    }
}

TTagEntry TIPTCdata::ReadDataset(const std::string& bytes, int64_t& p) const
{
    const TByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), TByteOrder::BigEndian);
    const auto record = r.U8(uint64_t(p - 1));
    const auto dataset = r.U8(uint64_t(p));
    const auto length = r.U16BE(uint64_t(p + 1));
    // When any of the three reads falls outside the bytes, p is set past the end so that the parse
    // loop stops.
    if (!record || !dataset || !length) {
        p = int64_t(bytes.size()) + 1;
        return EmptyTagEntry;
    }
    const uint64_t from = uint64_t(p + 3);
    // Data is cut to the bytes that remain, so a length past the end gives a shorter text and
    // never a failed read.
    const uint64_t avail = r.Size() > from ? r.Size() - from : 0;
    const std::string data =
        r.String(std::min<uint64_t>(from, r.Size()), std::min<uint64_t>(*length, avail)).value_or("");
    // The dataset's data starts at p + 3, and the next dataset byte lies two bytes after that
    // dataset's marker. For example, p = 20 with length 4 gives data at 23..26 and a next p of 29.
    p = p + 4 + *length + 1;
    // p has already moved on, so a dataset from another record is skipped and parsing continues
    // after it.
    if (*record != 2 && *record != 8)
        return EmptyTagEntry;
    for (const auto& row : IptcDatasetTable) {
        if (row.IptcRecord == *record && row.Tag == *dataset) {
            if (std::string_view(row.Name) == "SKIP")
                return EmptyTagEntry;
            TTagEntry entry = EntryFromRow(row);
            entry.Text = data;
            entry.RawValue = data;
            return entry;
        }
    }
    // A dataset of record 2 or 8 that is not in the table becomes an entry named after its number,
    // for example Custom_200, with a length of 64.
    TTagEntry entry;
    entry.Name = entry.Caption = "Custom_" + std::to_string(*dataset);
    entry.IptcRecord = *record;
    entry.Tag = *dataset;
    entry.Text = entry.RawValue = data;
    entry.Length = 64;
    return entry;
}
