// Arbitrary bytes as an IPTC block (Photoshop resource form or bare form), alone and as APP13
// segments. Every value is read, the list is written back in all three forms, and each written form
// must read back to the same datasets: a mismatch stops the run like a crash.
#include "metadata/IptcList.h"
#include "metadata/MarkerList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Item
{
    int record, dataset;
    std::string data;
    bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const TIPTCInfoList& list)
{
    std::vector<Item> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back({list.GetRecord(i), list.GetDataset(i), list.GetText(i)});
    return out;
}

void CheckReadsBack(const std::vector<uint8_t>& buffer, const std::vector<Item>& expected)
{
    TIPTCInfoList back;
    back.LoadFromBuffer(buffer.data(), buffer.size());
    if (Items(back) != expected)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TIPTCInfoList list;
    list.LoadFromBuffer(data, size);
    const std::vector<Item> items = Items(list);
    size_t seen = 0;
    for (const Item& i : items)
        seen += size_t(i.record + i.dataset) + i.data.size();
    if (seen == SIZE_MAX)
        __builtin_trap(); // keeps the reads

    // Written forms keep empty datasets and put the records in ascending number, each record's
    // datasets in list order. The resource form keeps 2:00 where it stood; the bare forms start the
    // application record with the first 2:00 (version 2 when there is none or it is empty) and hold
    // no other.
    std::vector<Item> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Item& a, const Item& b) { return a.record < b.record; });
    const auto isVersion = [](const Item& i) { return i.record == 2 && i.dataset == 0; };
    const auto version = std::find_if(items.begin(), items.end(), isVersion);
    std::vector<Item> bare;
    std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(bare),
                 [&](const Item& i) { return !isVersion(i); });
    if (!items.empty()) {
        const auto at = std::find_if(bare.begin(), bare.end(), [](const Item& i) { return i.record >= 2; });
        bare.insert(at, version != items.end() && !version->data.empty()
                            ? *version
                            : Item{2, 0, std::string("\0\2", 2)});
    }
    CheckReadsBack(list.SaveToApp13Buffer(true), sorted);
    CheckReadsBack(list.SaveToApp13Buffer(false), bare);
    CheckReadsBack(list.SaveToTiffTagBuffer(false), bare);

    // The same bytes split over two APP13 segments at a point the input chooses, the second with
    // its own Photoshop header, as a large resource block is stored.
    static const char header[] = "Photoshop 3.0";
    const size_t cut = size ? size_t(data[0]) * size / 256 : 0;
    std::vector<uint8_t> second(header, header + sizeof header);
    second.insert(second.end(), data + cut, data + size);
    TMarkerList markers;
    markers.Add(0xE1, data, cut);
    markers.Add(0xED, data, cut);
    markers.Add(0xED, second.data(), second.size());
    markers.Add(0xE2, data, size);
    TIPTCInfoList joined;
    joined.LoadFromApp13Markers(markers);
    markers.Sort();
    return 0;
}
