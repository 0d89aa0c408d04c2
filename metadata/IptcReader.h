// The reader library's list of IPTC datasets, named from a 49-row dataset table. The JPEG scan creates
// one for the first APP13 segment without parsing it; ParseApp13 reads the datasets.
#pragma once

#include "metadata/TagTable.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

class TimgData;

extern const std::span<const TTagRow> IptcDatasetTable; // 49 rows

// Old list plus every new item it lacks (compared without regard to case), as a comma text. Items are
// separated by commas only, so "Blue Square" stays one item.
std::string MergeCommaLists(const std::string& oldList, const std::string& newList);

class TIPTCdata
{
public:
    explicit TIPTCdata(TimgData* owner) : Owner(owner) {}

    std::vector<TTagEntry> Entries;
    TimgData* Owner = nullptr;

    int Count() const { return int(Entries.size()); }
    // Cuts the list to n entries, or pads it with empty ones.
    void SetCount(int n) { Entries.resize(size_t(std::max(n, 0))); }
    TTagEntry EntryAt(int index) const;
    void Clear() { Entries.clear(); }
    bool HasData() const { return !Entries.empty(); }

    int IndexOfName(std::string_view name) const;
    void Delete(std::string_view name);
    int SetOrAdd(const std::string& name, const std::string& value);
    void AddOrMerge(const std::string& name, const std::string& value);
    int WriteByName(const std::string& name, const std::string& value);
    std::string ReadByName(std::string_view name, const std::string& defaultValue = {}) const;
    bool ReadFromFile(const std::filesystem::path& path);

    static int TableIndexOfName(std::string_view name);
    int AppendEntry(const TTagEntry& entry);
    // Parses an APP13 slot's bytes (two length bytes, then the payload).
    void ParseApp13(const std::string& bytes);

private:
    // One dataset at the 1-based record byte position p; moves p to the next record byte.
    TTagEntry ReadDataset(const std::string& bytes, int64_t& p) const;
};
