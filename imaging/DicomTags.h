// The data elements of a DICOM file, read by us in file order for the information panel: the pixels
// come from DCMTK in the decoder child, which never runs on a parameters-only read.
#pragma once

#include <QStringList>
#include <chrono>
#include <cstdint>
#include <span>

class TImageSource;

struct TDicomHeader
{
    // Each top-level element as "(gggg,eeee) VR value", as DICOM dumps show them: texts trimmed,
    // numbers in decimal separated by "\", binary values as their size. Up to the pixel data. A
    // value past 256 characters or 16 numbers ends in "… (N bytes)"; past 64 Ki characters in all,
    // one last entry "… (N more elements)" counts the rest.
    QStringList Tags;
    int Rows = 0;
    int Columns = 0;
    int BitsAllocated = 0;
    int BitsStored = 0;
    int SamplesPerPixel = 1;
    int Frames = 1;
    // The walk ran out of its time before the pixel data: the elements after the last one read are
    // unknown. Elements counts those read.
    bool OverBudget = false;
    int Elements = 0;
};

// How long a walk may take: the header is read on the window thread, and a hostile file may hold
// millions of tiny elements. Valid files with thousands of long private values take milliseconds.
struct TDicomBudget
{
    std::chrono::milliseconds Time{300};
};

// Reads the elements of a file (the 128-byte preamble and "DICM" first), reading on past long
// values without reading them. False when the bytes are not a DICOM file; a damaged or cut element
// list gives the elements before it.
bool ReadDicomHeader(TImageSource& source, TDicomHeader& header, const TDicomBudget& budget = {});
bool ReadDicomHeader(std::span<const uint8_t> bytes, TDicomHeader& header, const TDicomBudget& budget = {});
