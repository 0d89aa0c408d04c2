// Hostile TIFF directory chains (loops, pointers into pixel data, huge entry counts, thousands of
// pages) read within the walk budget: the work is counted (walks begun, entries taken), never timed.
#include "metadata/TiffWalkBudget.h"

#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "imaging/ParamsRead.h"
#include "metadata/TiffCompact.h"
#include "metadata/TiffTree.h"

#include <gtest/gtest.h>
#include <random>

using namespace imgfix;
namespace fs = std::filesystem;

namespace {

// A parameters-only read walks the structure a fixed number of times (the fetch of the structure,
// the maker-note passes, the record's directories); each walk takes at most size / 12 entries.
constexpr uint64_t MaxWalksPerRead = 16;

uint32_t U32At(const TBytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutU32(TBytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Where the next-directory offset of the directory at offset lies.
size_t NextSlot(const TBytes& b, uint32_t offset)
{
    return offset + 2 + 12 * (size_t(b[offset]) | size_t(b[offset + 1]) << 8);
}

// The value field of the entry with the tag in the directory at offset.
uint32_t EntryValue(const TBytes& b, uint32_t offset, uint16_t tag)
{
    const size_t n = size_t(b[offset]) | size_t(b[offset + 1]) << 8;
    for (size_t i = 0; i < n; ++i) {
        const size_t at = offset + 2 + 12 * i;
        if ((b[at] | b[at + 1] << 8) == tag)
            return U32At(b, at + 8);
    }
    return 0;
}

// An 8 x 8 grey image with an artist; the strip is the blob (offset and length filled in).
TIfd Page(TBytes strip = TBytes(64, 0x80))
{
    return {{Long(256, 8), Long(257, 8), Short(258, 8), Short(259, 1), Short(262, 1), TEntry{273, 4, 1, {}},
             Short(277, 1), Long(278, 8), TEntry{279, 4, 1, {}}, Ascii(315, "Ada")},
            std::move(strip)};
}

// Page 0 then page 1, whose next offset leads back to page 0.
TBytes DirectoryLoop()
{
    TBytes b = BuildTiff({Page(), Page()});
    const uint32_t first = U32At(b, 4), second = U32At(b, NextSlot(b, first));
    PutU32(b, NextSlot(b, second), first);
    return b;
}

// A page whose "pixel data" holds, at every 4-byte word, an offset into itself, and whose next
// offset points there (when leadOn): every place read as a directory claims thousands of entries
// and leads on.
TBytes ChainIntoPixels(bool leadOn = true)
{
    constexpr size_t StripSize = 256 * 1024;
    TBytes b = BuildTiff({Page(TBytes(StripSize, 0))});
    const uint32_t first = U32At(b, 4), strip = EntryValue(b, first, 273);
    std::mt19937 rng(56);
    for (size_t at = strip; at + 4 <= strip + StripSize; at += 4)
        PutU32(b, at, strip + uint32_t(rng() % StripSize));
    if (leadOn)
        PutU32(b, NextSlot(b, first), strip + 6);
    return b;
}

constexpr char TakenAt[] = "2020:01:02 03:04:05";

// An Exif directory of 65535 entries, the most the count can say: the time taken and a private tag
// repeated after it. (libtiff refuses a page that large, not an Exif directory.)
TBytes EntryCountAtLimit()
{
    TIfd page = Page();
    page.Entries.push_back(Long(34665, 0));
    TIfd exif{{Ascii(36867, TakenAt)}, {}};
    exif.Entries.resize(65535, Short(65000, 1));
    TBytes b = BuildTiff({page, exif});
    const uint32_t first = U32At(b, 4), second = U32At(b, NextSlot(b, first));
    PutU32(b, NextSlot(b, first), 0);
    PutU32(b, first + 2 + 12 * (page.Entries.size() - 1) + 8, second);
    return b;
}

// Pages of entries pages - 1 after the first, each entry a SHORT.
TBytes ManyDirectories(size_t pages, size_t entries)
{
    std::vector<TIfd> ifds{Page()};
    while (ifds.size() < pages)
        ifds.push_back({std::vector<TEntry>(entries, Short(254, 1)), {}});
    return BuildTiff(ifds);
}

struct TWork
{
    uint64_t Walks = 0;
    uint64_t Entries = 0;
};

// The work of reading the file's parameters, its structure tree and its compact copy.
TWork ReadEverything(const fs::path& file, TParamsReader& reader)
{
    const TTiffWalkWork before = TiffWalkWork();
    reader.ReadParamsFromFile(file.string());
    const TBytes bytes = testsupport::ReadFileBytes(file);
    TTiffTree tree;
    ReadTiffTree(TByteReader(bytes), 0, {}, tree);
    std::vector<uint8_t> out;
    std::string error;
    CompactTiff(bytes, out, error);
    const TTiffWalkWork after = TiffWalkWork();
    return {after.Walks - before.Walks, after.Entries - before.Entries};
}

void ExpectWithinBudget(const TWork& work, uint64_t fileSize)
{
    EXPECT_LE(work.Walks, MaxWalksPerRead + 2);
    EXPECT_LE(work.Entries, work.Walks * std::min(fileSize / 12, TTiffWalkBudget::MaxEntries));
}

} // namespace

TEST(TiffWalkBudget, HostileChainsReadWithinBudget)
{
    struct TCase
    {
        const char* Name;
        TBytes File;
        int ImageCount; // what a sound walk counts, -1 for any
        std::string TakenAt;
    };
    const TCase cases[] = {
        {"loop", DirectoryLoop(), 2, ""},
        {"chain-into-pixels", ChainIntoPixels(), 1, ""},
        {"entry-count-at-limit", EntryCountAtLimit(), 1, TakenAt},
        {"many-small-directories", ManyDirectories(5000, 1), 5000, ""},
        // 1.2 million entries in 300 pages: a walk stops at its most.
        {"many-large-directories", ManyDirectories(300, 4096), -1, ""},
    };
    testsupport::TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = dir / (std::string(c.Name) + ".tif");
        testsupport::WriteFileBytes(file, c.File);
        TParamsReader reader;
        ExpectWithinBudget(ReadEverything(file, reader), c.File.size());
        EXPECT_NE(reader.Params.FILETYPE, 0) << reader.errorString();
        EXPECT_EQ(reader.Params.WIDTH, 8);
        EXPECT_EQ(reader.Params.EXIF_ARTIST, "Ada");
        EXPECT_EQ(reader.Params.EXIF_DATETIMEORIGINAL, c.TakenAt);
        if (c.ImageCount > 0) {
            EXPECT_EQ(reader.Params.TIFF_IMAGECOUNT, c.ImageCount);
        }
    }
}

// Bytes of the corpus TIFFs changed at random (a fixed seed): single bytes, and 4-byte words turned
// into offsets inside the file, as a damaged "next directory" is. No read goes over the budget.
TEST(TiffWalkBudget, MutatedCorpusTiffsReadWithinBudget)
{
    std::vector<fs::path> sources;
    if (fs::is_directory(testsupport::CorpusDir()))
        for (const auto& entry : fs::directory_iterator(testsupport::CorpusDir()))
            if (entry.path().extension() == ".tif" || entry.path().extension() == ".tiff")
                sources.push_back(entry.path());
    if (sources.empty())
        GTEST_SKIP() << "corpus not available";
    std::sort(sources.begin(), sources.end());
    testsupport::TempDir dir;
    std::mt19937 rng(1056);
    constexpr int Mutations = 300;
    for (int m = 0; m < Mutations; ++m) {
        const fs::path& source = sources[size_t(m) % sources.size()];
        TBytes bytes = testsupport::ReadFileBytes(source);
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % (bytes.size() - 4);
            if (rng() % 2)
                bytes[at] = uint8_t(rng());
            else
                PutU32(bytes, at, uint32_t(rng() % bytes.size()));
        }
        SCOPED_TRACE(source.filename().string() + " mutation " + std::to_string(m));
        const fs::path file = dir / "mutated.tif";
        testsupport::WriteFileBytes(file, bytes);
        TParamsReader reader;
        ExpectWithinBudget(ReadEverything(file, reader), bytes.size());
    }
}

// A next-directory offset into the pixel data ends the chain where the pixels begin: reading the
// parameters takes as many entries as with the chain ended properly, whatever the size of the image.
TEST(TiffWalkBudget, ChainIntoPixelDataCostsNoMoreThanAnEndedChain)
{
    testsupport::TempDir dir;
    const auto paramsWork = [&](const TBytes& bytes) {
        const fs::path file = dir / "page.tif";
        testsupport::WriteFileBytes(file, bytes);
        TParamsReader reader;
        const TTiffWalkWork before = TiffWalkWork();
        reader.ReadParamsFromFile(file.string());
        EXPECT_EQ(reader.Params.EXIF_ARTIST, "Ada");
        return TiffWalkWork().Entries - before.Entries;
    };
    EXPECT_EQ(paramsWork(ChainIntoPixels(true)), paramsWork(ChainIntoPixels(false)));
}
