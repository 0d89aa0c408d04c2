// Arbitrary bytes as an IPTC block (Photoshop resource form or bare form), alone and as APP13
// segments. Every value is read, the list is written back in all three forms, and each written form
// must read back to the same datasets: a mismatch stops the run like a crash.
#include "metadata/IptcList.h"
#include "metadata/MarkerList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // Written forms keep empty datasets. The resource form keeps 2:00 where it stood; the bare forms
    // start with the first 2:00 (version 2 when there is none or it is empty) and hold no other.
    std::vector<Item> bare;
    const Item* version = nullptr;
    for (const Item& i : items) {
        const bool isVersion = i.record == 2 && i.dataset == 0;
        if (isVersion && !version)
            version = &i;
        if (!isVersion)
            bare.push_back(i);
    }
    if (!items.empty())
        bare.insert(bare.begin(),
                    version && !version->data.empty() ? *version : Item{2, 0, std::string("\0\2", 2)});
    CheckReadsBack(list.SaveToApp13Buffer(true), items);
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
