// A TIFF structure as it was read: every directory (the chain, the Exif, GPS and interoperability
// directories, SubIFDs, the directories of the other pointer tags) with each entry exactly as stored, and the
// maker note with the data its own offsets reach. Writers start from this tree and change only the entries
// whose value changed; what nobody changed goes back with the bytes it had (type, count, padding and odd
// encodings included).
//
// Values are kept in the tree's byte order. A tree read from an Exif block also keeps the block's
// bytes (Source), so that a rewrite can leave everything it does not touch where it was.
#pragma once

#include "metadata/ByteReader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class TTiffDirKind : uint8_t
{
    Chain,   // IFD0, IFD1 (the Exif thumbnail), later pages
    Exif,    // 34665
    Gps,     // 34853
    Interop, // 40965
    SubIfd,  // 330
    Other,   // the camera formats' own (KodakIFD and the like), and any entry of the IFD type
};

struct TTiffTreeEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    // Count x type size bytes in the tree's order. Empty for an entry whose value lay outside the
    // stream (kept all the same: its field still says where the value was).
    std::vector<uint8_t> Value;
    // The 4-byte value field as stored: the value itself when it fits, else its offset.
    std::array<uint8_t, 4> Field{};
    // Where an out-of-line value lay, from the header; 0 for an inline value.
    uint32_t Offset = 0;
    // The directories this entry points to (indexes into TTiffTree::Dirs): Exif, GPS, interop, SubIFDs
    // and the others of metadata/TiffPointerTags.h. Empty for a pointer whose directory is empty or
    // out of reach.
    std::vector<int> SubDirs;
    // Set by a merge: the value is not the one read (new, or changed); its Field and Offset are stale.
    bool Changed = false;

    uint64_t Size() const;
    bool Inline() const { return Size() <= 4; }
};

struct TTiffTreeDir
{
    TTiffDirKind Kind = TTiffDirKind::Chain;
    // Where the directory stood (its entry count), from the header; 0 for a directory a merge made.
    uint32_t Offset = 0;
    std::vector<TTiffTreeEntry> Entries; // in stored order
    // The next-directory pointer as stored (chain directories).
    uint32_t NextOffset = 0;
    // Set by a merge when an entry was changed, added or removed.
    bool Changed = false;

    TTiffTreeEntry* Find(uint16_t tag);
    const TTiffTreeEntry* Find(uint16_t tag) const;
};

// The maker note (tag 37500 of the Exif directory) and how far its own offsets reach: some makers
// store data past the note's byte count (a Nikon note's NikonScanIFD), which a writer that moves the
// note must take along.
struct TTiffMakerNote
{
    int Dir = -1;        // the Exif directory in TTiffTree::Dirs, -1 when there is no note
    uint32_t Offset = 0; // where the note lay, from the header
    // The stored bytes from Offset up to the end of the furthest value the note's directories point to
    // (at least the note itself).
    std::vector<uint8_t> Reach;
};

struct TTiffTree
{
    TByteOrder Order = TByteOrder::LittleEndian;
    // Dirs[0 .. ChainLength) is the chain in order; sub-directories follow.
    std::vector<TTiffTreeDir> Dirs;
    int ChainLength = 0;
    // The directory the record was read from (a chain directory or a SubIFD); -1 for an empty tree.
    int Main = -1;
    // The whole TIFF block from its header on, for trees read from an Exif APP1; empty otherwise.
    std::vector<uint8_t> Source;
    TTiffMakerNote MakerNote;

    bool Empty() const { return Dirs.empty(); }
    // The sub-directory that the entry pointerTag of directory dir leads to, -1 when there is none.
    int SubDir(int dir, uint16_t pointerTag) const;
};

struct TTiffTreeOptions
{
    // The directory the record reads: index in the chain, and index into its SubIFDs (-1 none).
    int ChainIndex = 0;
    int SubIndex = -1;
    // Keep the block's bytes in TTiffTree::Source (Exif blocks; never a whole TIFF file).
    bool KeepSource = false;
    // The bytes of values the walk may copy; 0 for the stream's size. A view of which only a part
    // was read from the file passes the size of that part: the rest reads as zeros.
    uint64_t ValueBudget = 0;
    // Keep the values of the pointers to other directories and of the maker note only: the tree then
    // tells where the directories and the maker note's reach lie, without a copy of every value.
    bool StructureOnly = false;
};

// Reads the structure of the TIFF whose header lies at base. False, tree empty, when the header or
// the first directory cannot be read. Every offset is checked against the stream; a directory seen
// before is not read again; the walk stops at a directory whose entries the stream has no more room
// for (TTiffWalkBudget), and the values of all entries together take no more bytes than the stream
// holds (entries past that budget keep an empty Value).
bool ReadTiffTree(const TByteReader& stream, uint64_t base, const TTiffTreeOptions& options, TTiffTree& tree);

// The number in an entry's value field (SHORT or LONG, in the tree's order).
std::optional<uint32_t> EntryNumber(const TTiffTree& tree, const TTiffTreeEntry& entry, uint32_t index = 0);
