// DICOM pixels through DCMTK, for the decoder child.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

bool DecodeDicomPixels(const std::string& path, int frame, uint64_t maxPixels, QImage& image,
                       std::string& reason);
