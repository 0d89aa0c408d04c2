// libjpeg-turbo behind two calls: parse a JPEG up to its first scan (sizes, JFIF density, the kept
// APPn and COM segments), and decode it, at a reduced DCT scale when only a thumbnail is wanted.
// Every libjpeg call and its setjmp live in CodecJpeg.cpp.
#pragma once

#include "imaging/JpegScan.h"

#include <QImage>
#include <cstdint>
#include <string>

class TImageSource;
class TLoadProgress;

// Parses from byte start up to the first scan without decoding pixels. With keepSegments every
// APPn and COM segment is kept whole. False when libjpeg rejects the header (error receives its
// message); header then holds what was parsed.
bool JpegReadHeader(TImageSource& source, uint64_t start, bool keepSegments, TJpegHeader& header,
                    std::string* error = nullptr);

// Decodes the image from byte start. With a target size the largest DCT reduction (1/2 .. 1/8)
// whose output still covers the target is used. CMYK files are converted to RGB. A stream that
// ends early gives the rows decoded so far (gray below) and a warning, not a failure. With
// keepSegments the header also gets the APPn and COM segments, as JpegReadHeader gives them. With
// progress, libjpeg's progress monitor reports how far the decode has come.
bool JpegDecode(TImageSource& source, uint64_t start, int targetWidth, int targetHeight, QImage& image,
                TJpegHeader& header, std::string* error = nullptr, bool keepSegments = false,
                TLoadProgress* progress = nullptr);
