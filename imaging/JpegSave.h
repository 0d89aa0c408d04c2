// The JPEG encoder of the whole save: libjpeg-turbo compresses an image and writes the record's
// marker list after its own SOI and JFIF segment. Every libjpeg call of the encoder and its setjmp
// live in JpegSave.cpp.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

class TIOParamsVals;

// Encodes image into out: JFIF density in dots per inch from DPIX and DPIY (300 when 0), then, after
// the codec has started, the record's markers sorted, except APP14 (the codec writes its own), before
// the tables, frame and scans. Gray images are written as one component, everything else as YCbCr.
// quality 1..100; 0 takes 90. False (error says why) when the image is empty or the codec fails.
bool WriteJpegStream(std::vector<uint8_t>& out, const QImage& image, TIOParamsVals& record, int quality = 0,
                     std::string* error = nullptr);
