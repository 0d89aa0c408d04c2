// The format details of the files that Qt decodes for us (GIF, Windows bitmap, icon, cursor, Targa,
// portable pixmap), read from their headers: Qt's readers give the pixels but not these.
#pragma once

#include <cstdint>
#include <span>

struct TImageFormatParams;

// Fills the fields of format from the file's bytes; imageIndex picks the image of a GIF, icon or
// cursor. Fields the bytes do not reach keep their defaults.
void ReadFormatDetails(int format, std::span<const uint8_t> file, int imageIndex, TImageFormatParams& params);
