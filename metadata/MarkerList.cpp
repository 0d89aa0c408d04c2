#include "metadata/MarkerList.h"

#include "metadata/SpareBuffers.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint8_t App1 = 0xE1;
constexpr uint8_t App2 = 0xE2;
constexpr char IccTag[] = "ICC_PROFILE"; // with its NUL: 12 bytes, the chunk number follows

} // namespace

bool IsIccChunk(std::span<const uint8_t> payload)
{
    return payload.size() > 13 && std::memcmp(payload.data(), IccTag, sizeof IccTag) == 0;
}

bool IsExifApp1(const uint8_t* data, size_t length)
{
    return data && length >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0;
}

bool TMarkerList::Fits(const uint8_t* data, size_t length)
{
    return length <= MaxPayload && (data || length == 0);
}

int TMarkerList::IndexOf(int type) const
{
    for (size_t i = 0; i < markers_.size(); ++i)
        if (markers_[i].Type == type)
            return int(i);
    return -1;
}

bool TMarkerList::Add(int type, const uint8_t* data, size_t length)
{
    if (!Fits(data, length))
        return false;
    std::vector<uint8_t> bytes = spare::Take(length);
    bytes.assign(data, data + length);
    markers_.push_back({uint8_t(type), std::move(bytes)});
    return true;
}

bool TMarkerList::Add(int type, std::vector<uint8_t>&& payload)
{
    if (payload.size() > MaxPayload)
        return false;
    markers_.push_back({uint8_t(type), std::move(payload)});
    return true;
}

TMarkerList::~TMarkerList()
{
    Clear();
}

void TMarkerList::Clear()
{
    for (TMarker& m : markers_)
        spare::GiveBack(std::move(m.Data));
    markers_.clear();
}

bool TMarkerList::SetMarker(int index, int type, size_t length, const uint8_t* data)
{
    if (!Fits(data, length))
        return false;
    TMarker& m = markers_[size_t(index)];
    m.Type = uint8_t(type);
    m.Data.assign(data, data + length);
    return true;
}

void TMarkerList::Delete(int index)
{
    spare::GiveBack(std::move(markers_[size_t(index)].Data));
    markers_.erase(markers_.begin() + index);
}

void TMarkerList::Assign(const TMarkerList* source)
{
    if (!source || source == this)
        return;
    markers_ = source->markers_;
}

void TMarkerList::Exchange(int i, int j)
{
    std::swap(markers_[size_t(i)], markers_[size_t(j)]);
}

int TMarkerList::CompareMarkers(int i, int j) const
{
    const TMarker& a = markers_[size_t(i)];
    const TMarker& b = markers_[size_t(j)];
    if (a.Type == App2 && b.Type == App2 && IsIccChunk(a.Data) && IsIccChunk(b.Data))
        return int(a.Data[12]) - int(b.Data[12]);
    return int(a.Type) - int(b.Type);
}

// The classic Hoare quicksort with a tracked pivot index. compare(x, x) is 0, so the pivot stops both
// inner scans; the range checks only make that explicit. The two parts of a partition are disjoint, so
// taking them from a work list instead of recursing gives the same order without deep recursion on
// files with many segments.
void TMarkerList::QuickSort(int left, int right)
{
    std::vector<std::pair<int, int>> work{{left, right}};
    while (!work.empty()) {
        auto [l, r] = work.back();
        work.pop_back();
        int i = 0;
        do {
            i = l;
            int j = r;
            int p = (l + r) / 2;
            do {
                while (i < r && CompareMarkers(i, p) < 0)
                    ++i;
                while (j > l && CompareMarkers(j, p) > 0)
                    --j;
                if (i <= j) {
                    if (i == p)
                        p = j;
                    else if (j == p)
                        p = i;
                    Exchange(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (l < j)
                work.emplace_back(l, j);
            l = i;
        } while (i < r);
    }
}

void TMarkerList::Sort()
{
    if (markers_.empty())
        return;
    QuickSort(0, Count() - 1);

    // The Exif APP1 must be the first APP1 of the file.
    const int first = IndexOf(App1);
    if (first < 0)
        return;
    for (int k = first + 1; k < Count(); ++k) {
        const TMarker& m = markers_[size_t(k)];
        if (m.Type == App1 && IsExifApp1(m.Data.data(), m.Data.size()))
            Exchange(first, k);
    }
}
