/*
 * Builds, in memory, a version 3 compound file with 512-byte sectors that holds a single stream
 * under the root entry. Sizes are worked out first, because the allocation table must also count
 * its own sectors and the sectors that list where it lives. The sectors are then laid out in
 * order: the stream, one directory sector, the allocation table, and any extra sectors listing
 * table locations. The 512-byte header sits before sector 0, so sector n starts at byte 512 * (n +
 * 1).
 */
#include "tools/CompoundFile.h"

#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int SectorSize = 512;
// Each sector holds 128 four-byte sector numbers.
constexpr int IdsPerSector = SectorSize / 4;
// The header itself lists the locations of the first 109 allocation table sectors.
constexpr int HeaderDifatCount = 109;
constexpr int MinStreamSize = 4096; // below this a stream would belong to the mini stream
constexpr uint32_t FreeSect = 0xFFFFFFFF;
constexpr uint32_t EndOfChain = 0xFFFFFFFE;
constexpr uint32_t FatSect = 0xFFFFFFFD;
constexpr uint32_t DifSect = 0xFFFFFFFC;
constexpr uint32_t NoStream = 0xFFFFFFFF;

void Put16(QByteArray& bytes, int at, uint16_t value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void Put32(QByteArray& bytes, int at, uint32_t value)
{
    qToLittleEndian(value, bytes.data() + at);
}

int SectorsFor(qsizetype bytes)
{
    // Rounds up to whole sectors: 4096 bytes need 8 sectors, 4097 bytes need 9.
    return int((bytes + SectorSize - 1) / SectorSize);
}

// A 128-byte directory entry.
QByteArray DirEntry(const QString& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size)
{
    // Bytes not written below stay zero, so a name shorter than 31 characters is followed by zero
    // characters.
    QByteArray entry(128, '\0');
    const QString cut = name.left(31);
    for (int i = 0; i < cut.size(); ++i)
        Put16(entry, i * 2, cut[i].unicode());
    // Unused entries (type 0) keep a name length of 0. Others count the terminating zero, in
    // bytes: "Root Entry" has 10 characters, so its length is 22.
    if (type != 0)
        Put16(entry, 64, uint16_t((cut.size() + 1) * 2));
    entry[66] = char(type);
    entry[67] = 1; // black: a tree of one node per level is a valid red-black tree
    // The root has one child and the stream has no siblings, so both sibling links hold no entry.
    Put32(entry, 68, NoStream);
    Put32(entry, 72, NoStream);
    Put32(entry, 76, child);
    Put32(entry, 116, start);
    Put32(entry, 120, size);
    return entry;
}

} // namespace

QByteArray CompoundFileWithStream(const QString& name, const QByteArray& stream)
{
    // A copy, so padding it leaves the caller's stream untouched.
    QByteArray data = stream;
    if (data.size() < MinStreamSize)
        data.append(MinStreamSize - data.size(), '\0');
    const int streamSectors = SectorsFor(data.size());
    const int dirSectors = 1; // root, the stream, two unused entries

    // The allocation table covers every sector, its own and those of the table of its sectors.
    int fatSectors = 1;
    int difatSectors = 0;
    for (;;) {
        // Each extra list sector holds 127 table locations plus a link to the next list sector.
        // This rounds (fatSectors - 109) up to whole sectors of 127: 109 table sectors need none,
        // and 110 need one.
        difatSectors = std::max(0, (fatSectors - HeaderDifatCount + IdsPerSector - 2) / (IdsPerSector - 1));
        const int total = streamSectors + dirSectors + fatSectors + difatSectors;
        // The loop stops once the table's entries cover every sector. For a 4096-byte stream that
        // is 8 + 1 + 1 = 10 sectors, which one table sector of 128 entries covers.
        if (fatSectors * IdsPerSector >= total)
            break;
        ++fatSectors;
    }

    const int dirStart = streamSectors;
    const int fatStart = dirStart + dirSectors;
    const int difatStart = fatStart + fatSectors;
    const int totalSectors = difatStart + difatSectors;

    // The extra sector holds the header.
    QByteArray file(SectorSize * (1 + totalSectors), '\0');
    // Header.
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), file.begin());
    // These are the version fields: minor 0x3E and major 3. Next come the byte order mark and the
    // sector shift 9, since 2^9 = 512.
    Put16(file, 24, 0x003E);
    Put16(file, 26, 0x0003);
    Put16(file, 28, 0xFFFE);
    Put16(file, 30, 9);
    Put16(file, 32, 6);
    Put32(file, 44, uint32_t(fatSectors));
    Put32(file, 48, uint32_t(dirStart));
    // The mini stream cutoff equals the padded minimum, so a stream of at least this size is read
    // from ordinary sectors.
    Put32(file, 56, uint32_t(MinStreamSize));
    Put32(file, 60, EndOfChain);
    Put32(file, 68, difatSectors ? uint32_t(difatStart) : EndOfChain);
    Put32(file, 72, uint32_t(difatSectors));
    // The header's 109 slots list the table sectors in order, and the unused slots are marked
    // free.
    for (int i = 0; i < HeaderDifatCount; ++i)
        Put32(file, 76 + i * 4, i < fatSectors ? uint32_t(fatStart + i) : FreeSect);

    const auto sectorOffset = [](int sector) { return SectorSize * (1 + sector); };

    // The stream.
    std::copy(data.begin(), data.end(), file.begin() + sectorOffset(0));

    // Directory.
    QByteArray dir = DirEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    // The stream starts at sector 0, and its recorded size is the padded size.
    dir += DirEntry(name, 2, NoStream, 0, uint32_t(data.size()));
    // Two empty entries fill the directory sector: four 128-byte entries make 512 bytes.
    dir += DirEntry(QString(), 0, NoStream, 0, 0);
    dir += DirEntry(QString(), 0, NoStream, 0, 0);
    std::copy(dir.begin(), dir.end(), file.begin() + sectorOffset(dirStart));

    // Allocation table.
    std::vector<uint32_t> fat(size_t(fatSectors) * IdsPerSector, FreeSect);
    // Chains the stream's sectors 0 to 1 to 2 and onward, with the last sector ending the chain.
    for (int i = 0; i < streamSectors; ++i)
        fat[size_t(i)] = i + 1 < streamSectors ? uint32_t(i + 1) : EndOfChain;
    fat[size_t(dirStart)] = EndOfChain;
    for (int i = 0; i < fatSectors; ++i)
        fat[size_t(fatStart + i)] = FatSect;
    for (int i = 0; i < difatSectors; ++i)
        fat[size_t(difatStart + i)] = DifSect;
    // The table sectors are consecutive, so the whole table is written as one run starting at
    // fatStart.
    for (size_t i = 0; i < fat.size(); ++i)
        Put32(file, sectorOffset(fatStart) + int(i) * 4, fat[i]);

    // The locations of the allocation table's sectors beyond the header's 109.
    for (int d = 0; d < difatSectors; ++d) {
        const int at = sectorOffset(difatStart + d);
        for (int k = 0; k < IdsPerSector - 1; ++k) {
            // List sector d carries table indices 109 + 127 * d onward, and slots past the last
            // table sector are marked free.
            const int fatIndex = HeaderDifatCount + d * (IdsPerSector - 1) + k;
            Put32(file, at + k * 4, fatIndex < fatSectors ? uint32_t(fatStart + fatIndex) : FreeSect);
        }
        // The last slot links to the next list sector, or ends the chain.
        Put32(file, at + (IdsPerSector - 1) * 4,
              d + 1 < difatSectors ? uint32_t(difatStart + d + 1) : EndOfChain);
    }
    return file;
}
