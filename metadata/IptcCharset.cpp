/*
 * Converts IPTC text between the Windows-1252 code page and UTF-8, and rewrites a dataset list so
 * that it declares UTF-8. The 32-entry table covers only bytes 0x80..0x9F, and every other byte
 * maps to the character of the same value, so both directions check that range first. DeclareUtf8
 * copies each item out, re-encodes text items that fail the UTF-8 check, sets or inserts the 1:90
 * declaration, then clears the list and re-adds the items in their new order.
 */
#include "metadata/IptcCharset.h"

#include "metadata/IptcList.h"
#include "metadata/Utf8.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int EnvelopeRecord = 1;
constexpr int CodedCharacterSet = 90;
constexpr std::string_view Utf8Declaration = "\x1B%G";
constexpr int ApplicationRecord = 2;
// Application-record datasets that hold binary values, not text: the record version, the rasterised
// caption and the preview's format, version and data.
constexpr int BinaryDatasets[] = {0, 125, 200, 201, 202};

// Bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> HighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// True only for record 2 datasets outside BinaryDatasets; for example 2:120 is text, while 2:200
// and the envelope's 1:90 are not.
bool IsTextDataset(int record, int dataset)
{
    return record == ApplicationRecord && std::find(std::begin(BinaryDatasets), std::end(BinaryDatasets),
                                                    dataset) == std::end(BinaryDatasets);
}

} // namespace

char16_t Windows1252Char(uint8_t byte)
{
    // For example 0x80 gives HighControls[0] and 0xE9 gives U+00E9 unchanged.
    return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : char16_t(byte);
}

std::optional<uint8_t> Windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return uint8_t(c);
    // Characters 0x80..0x9F are found here only if the table holds them as themselves, so 0x0081
    // gives byte 0x81 while 0x0080 gives none.
    for (size_t k = 0; k < HighControls.size(); ++k)
        if (HighControls[k] == c)
            return uint8_t(0x80 + k);
    return std::nullopt;
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    // ASCII takes one output byte and higher bytes take two or three, so this is only a starting
    // size.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char b : bytes)
        AppendUtf8(out, Windows1252Char(uint8_t(b)));
    return out;
}

bool DeclaresUtf8(const TIPTCInfoList& list)
{
    const int at = list.IndexOf(EnvelopeRecord, CodedCharacterSet);
    // Only the first 1:90 item is checked, and it must match the three bytes exactly.
    return at >= 0 && list.GetText(at) == Utf8Declaration;
}

void DeclareUtf8(TIPTCInfoList& list)
{
    struct TItem
    {
        int Record, Dataset;
        std::string Bytes;
    };
    std::vector<TItem> items;
    bool declared = false;
    // The items are copied first because the list is cleared and rebuilt from these copies at the
    // end.
    for (int i = 0; i < list.Count(); ++i) {
        TItem item{list.GetRecord(i), list.GetDataset(i), list.GetText(i)};
        // Every 1:90 item is overwritten, including duplicates.
        if (item.Record == EnvelopeRecord && item.Dataset == CodedCharacterSet) {
            item.Bytes = Utf8Declaration;
            declared = true;
        } else if (IsTextDataset(item.Record, item.Dataset) && !IsUtf8(item.Bytes)) {
            item.Bytes = Windows1252ToUtf8(item.Bytes);
        }
        items.push_back(std::move(item));
    }
    if (!declared) {
        // After the envelope datasets before it in number, ahead of everything that sorts after it.
        const auto at = std::find_if(items.begin(), items.end(), [](const TItem& each) {
            return each.Record > EnvelopeRecord ||
                   (each.Record == EnvelopeRecord && each.Dataset > CodedCharacterSet);
        });
        items.insert(at, TItem{EnvelopeRecord, CodedCharacterSet, std::string(Utf8Declaration)});
    }
    list.Clear();
    for (const TItem& item : items)
        list.AddBuffer(item.Record, item.Dataset, item.Bytes.size(),
                       reinterpret_cast<const uint8_t*>(item.Bytes.data()));
}
