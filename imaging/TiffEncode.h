// A new TIFF file from an image: uncompressed strips, with the record's metadata written as the
// whole save writes a TIFF's first directory.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

class TIOParamsVals;

// Encodes image into out (little-endian). One-bit images stay one bit (the colour table says which
// value is black), 16-bit gray and colour stay 16 bits, any other image becomes 8-bit gray or RGB;
// alpha is dropped. False (reason says why) for an empty image or one too large for a TIFF.
bool WriteTiffImage(std::vector<uint8_t>& out, const QImage& image, const TIOParamsVals& record,
                    QString& reason);
