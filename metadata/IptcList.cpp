#include "metadata/IptcList.h"

#include "metadata/ByteReader.h"
#include "metadata/MarkerList.h"
#include "metadata/PhotoshopResources.h"

#include <algorithm>

namespace {

constexpr uint8_t TagMarker = 0x1C;
constexpr uint8_t App13 = 0xED;
// The value of the record-version dataset 2:00 that every bare block we write carries: version 2.
constexpr std::string_view RecordVersion2{"\x00\x02", 2};

void PutBE16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    PutBE16(out, v >> 16);
    PutBE16(out, v & 0xFFFF);
}

} // namespace

std::string TIPTCInfoList::GetText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return items_[size_t(index)].Data;
}

int TIPTCInfoList::IndexOf(int record, int dataset) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Record == record && items_[i].Dataset == dataset)
            return int(i);
    return -1;
}

int TIPTCInfoList::AddText(int record, int dataset, std::string_view text)
{
    items_.push_back({record, dataset, std::string(text)});
    userChanged_ = true;
    return Count() - 1;
}

int TIPTCInfoList::AddBuffer(int record, int dataset, size_t count, const uint8_t* bytes)
{
    std::string data;
    if (bytes)
        data.assign(reinterpret_cast<const char*>(bytes), count);
    items_.push_back({record, dataset, std::move(data)});
    userChanged_ = true;
    return Count() - 1;
}

void TIPTCInfoList::Clear()
{
    items_.clear();
    userChanged_ = true;
}

void TIPTCInfoList::Assign(const TIPTCInfoList* source)
{
    if (!source)
        return;
    if (source != this)
        items_ = source->items_;
    userChanged_ = true;
}

std::vector<uint8_t> TIPTCInfoList::Serialize(bool withHeader, size_t padTo) const
{
    std::vector<uint8_t> out;
    if (items_.empty())
        return out;
    if (withHeader) {
        out.assign(PhotoshopId, PhotoshopId + PhotoshopHeader);
        out.insert(out.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0, 0, 0, 0});
    }
    // The record version the file had stays as it was, where it stood; the bare form starts its
    // application record with one (the file's own, else version 2) and writes no other.
    const auto isVersion = [](const TItem& item) { return item.Record == 2 && item.Dataset == 0; };
    const auto version = std::find_if(items_.begin(), items_.end(), isVersion);
    const TItem version2{2, 0, std::string(RecordVersion2)};
    std::vector<const TItem*> order;
    for (const TItem& item : items_)
        if (withHeader || !isVersion(item))
            order.push_back(&item);
    // Readers expect the records in ascending number (an envelope 1:90 added after the application
    // record was read must still come first); datasets keep their order within a record.
    const auto recordOf = [](const TItem* item) { return uint8_t(item->Record); };
    std::stable_sort(order.begin(), order.end(),
                     [&](const TItem* a, const TItem* b) { return recordOf(a) < recordOf(b); });
    if (!withHeader) {
        const auto firstApplication =
            std::find_if(order.begin(), order.end(), [&](const TItem* item) { return recordOf(item) >= 2; });
        order.insert(firstApplication,
                     version == items_.end() || version->Data.empty() ? &version2 : &*version);
    }
    uint64_t total = 0;
    for (const TItem* each : order) {
        const TItem& item = *each;
        const uint8_t record = uint8_t(item.Record);
        const uint8_t dataset = uint8_t(item.Dataset);
        const uint64_t n = item.Data.size();
        // An empty dataset is data too (a field present but blank): it is written as stored.
        if (n > UINT32_MAX)
            continue;
        out.insert(out.end(), {TagMarker, record, dataset});
        if (n < 32768) {
            PutBE16(out, uint32_t(n));
            total += 5 + n;
        } else {
            out.insert(out.end(), {0x80, 0x04}); // extended dataset: 4 length bytes follow
            PutBE32(out, uint32_t(n));
            total += 9 + n;
        }
        out.insert(out.end(), item.Data.begin(), item.Data.end());
    }
    while (out.size() % padTo != 0)
        out.push_back(0);
    if (withHeader) {
        const uint32_t size = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
        for (int k = 0; k < 4; ++k)
            out[22 + k] = uint8_t(size >> (24 - 8 * k));
    }
    return out;
}

std::vector<uint8_t> TIPTCInfoList::SaveToApp13Buffer(bool withHeader) const
{
    return Serialize(withHeader, 2);
}

std::vector<uint8_t> TIPTCInfoList::SaveToTiffTagBuffer(bool withHeader) const
{
    return Serialize(withHeader, 4);
}

namespace {

uint64_t SkipToTagMarker(const TByteReader& r, uint64_t pos, uint64_t end)
{
    while (pos < end && r.U8(pos) != TagMarker)
        ++pos;
    return pos;
}

// Reads datasets from pos up to end (which lies inside r); stops at the first byte that does not start
// a dataset or at a dataset that does not fit.
template <class AddFn> bool ParseDatasets(const TByteReader& r, uint64_t pos, uint64_t end, AddFn add)
{
    bool any = false;
    while (pos < end && r.U8(pos) == TagMarker && end - pos >= 5) {
        const uint8_t record = *r.U8(pos + 1);
        const uint8_t dataset = *r.U8(pos + 2);
        const uint16_t field = *r.U16BE(pos + 3);
        uint64_t count = field;
        uint64_t dataPos = pos + 5;
        if (field & 0x8000) {
            // Extended dataset: the low 15 bits give how many length bytes follow.
            const uint64_t n = field & 0x7FFF;
            if (n == 0 || n > 4 || end - dataPos < n)
                break;
            count = 0;
            for (uint64_t k = 0; k < n; ++k)
                count = count << 8 | *r.U8(dataPos + k);
            dataPos += n;
        }
        if (count > end - dataPos)
            break;
        add(record, dataset, *r.Bytes(dataPos, count));
        any = true;
        pos = dataPos + count;
    }
    return any;
}

} // namespace

bool TIPTCInfoList::LoadFromBuffer(const uint8_t* data, size_t length)
{
    Clear();
    if (!data || length == 0)
        return false;
    const TByteReader r(data, length, TByteOrder::BigEndian);
    auto add = [this](uint8_t record, uint8_t dataset, std::span<const uint8_t> bytes) {
        items_.push_back(
            {record, dataset, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
    };

    bool found = false;
    if (r.Matches(0, std::string_view(PhotoshopId, PhotoshopHeader - 1))) {
        // Walk the image resources ("8BIM", id, even-padded Pascal name, size, data padded to even)
        // and read datasets only inside the IPTC resource. Searching for the first 0x1C byte instead
        // would take a size byte of 0x1C (7168..7423 bytes of IPTC) for a dataset start.
        uint64_t pos = r.U8(PhotoshopHeader - 1) == 0 ? PhotoshopHeader : PhotoshopHeader - 1;
        while (!found) {
            const auto res = ReadPhotoshopResource(r, pos);
            if (!res)
                break;
            const uint64_t end = std::min<uint64_t>(res->DataPos + res->Size, r.Size());
            if (res->Is8Bim && res->Id == IptcResource)
                found = ParseDatasets(r, SkipToTagMarker(r, res->DataPos, end), end, add);
            pos = res->End;
        }
    } else {
        uint64_t pos = SkipToTagMarker(r, 0, r.Size());
        while (r.U8(pos + 1) == TagMarker)
            ++pos;
        found = ParseDatasets(r, pos, r.Size(), add);
    }
    userChanged_ = false;
    return found;
}

bool TIPTCInfoList::LoadFromApp13Markers(const TMarkerList& markers)
{
    Clear();
    const auto isPhotoshopApp13 = [&markers](int i) {
        return i < markers.Count() && markers.GetType(i) == App13 && IsPhotoshopBlock(markers.GetPayload(i));
    };
    // A resource block too large for one segment continues in the next APP13, which repeats the header.
    for (int i = 0; i < markers.Count(); ++i) {
        if (!isPhotoshopApp13(i) || !isPhotoshopApp13(i + 1))
            continue;
        const auto first = markers.GetPayload(i);
        std::vector<uint8_t> joined(first.begin(), first.end());
        int k = i + 1;
        for (; isPhotoshopApp13(k); ++k) {
            const auto more = markers.GetPayload(k).subspan(PhotoshopHeader);
            joined.insert(joined.end(), more.begin(), more.end());
        }
        if (LoadFromBuffer(joined.data(), joined.size()))
            return true;
        i = k - 1;
    }
    for (int i = 0; i < markers.Count(); ++i)
        if (markers.GetType(i) == App13 && LoadFromBuffer(markers.GetData(i), size_t(markers.GetLength(i))))
            return true;
    return false;
}
