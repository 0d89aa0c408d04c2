// The data elements of a DICOM file, read by us in file order for the information panel: the pixels
// come from DCMTK in the decoder child, which never runs on a parameters-only read.
#pragma once

#include <QStringList>
#include <cstdint>
#include <span>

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
};

// Reads the elements from a file's first bytes (the 128-byte preamble and "DICM" first). False
// when the bytes are not a DICOM file; a damaged or cut element list gives the elements before it.
bool ReadDicomHeader(std::span<const uint8_t> head, TDicomHeader& header);
