// DICOM pixels through DCMTK. Linked only by the decoder child: a DICOM file may ask for more
// memory and time than the program can spare, and the child runs under limits of its own.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

// Decodes frame `frame` (0-based) of the DICOM file at path (a /proc/self/fd/N name will do) into
// an 8-bit grey (Format_Grayscale8) or RGB (Format_RGB888) image. Monochrome pictures are shown
// through the file's first window (centre/width) or, without one, the window spanning the frame's
// own darkest and brightest values (dcmj2pnm's +Wi 1 and +Wm); colour ones (RGB, YBR, palette) as
// RGB. Uncompressed, RLE and JPEG transfer syntaxes. A picture of more than maxPixels pixels is
// refused before its pixels are read. False, with the reason, for a damaged, cut or unsupported
// file or a frame past the last. DCMTK's RLE and JPEG decoders are registered by the first call,
// once, whichever thread makes it.
bool DecodeDicomPixels(const std::string& path, int frame, uint64_t maxPixels, QImage& image,
                       std::string& reason);
