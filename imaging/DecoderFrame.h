// What the decoder child (quillon-decoder) and its client say to each other. The client starts
//   quillon-decoder FORMAT PAGE TARGET_WIDTH TARGET_HEIGHT MAX_PIXELS MEMORY_MIB DISK_MIB
// with the file as descriptor 3; the child writes one frame to its standard output: the header, the
// reason (ReasonLength bytes of text, none on success) and the pixels, rows packed without padding.
#pragma once

#include <cstdint>

constexpr uint32_t DecoderFrameMagic = 0x31464451; // "QDF1"

enum class TDecoderRefusal : uint32_t
{
    None = 0,
    Damaged = 1, // the data cannot be decoded
    Limit = 2,   // beyond a limit of the decoder's; the reason names it
    Memory = 3,  // memory ran out
    Fatal = 4,   // the library gave up on the whole process (a policy limit)
    Unsupported = 5,
};

enum class TDecoderPixels : uint32_t
{
    Rgba = 1, // 8 bits per channel, straight alpha
    Rgbx = 2, // opaque: the fourth byte is 255
    Grey = 3, // 8 bits
    Rgb = 4,  // 8 bits per channel
};

struct TDecoderFrameHeader
{
    uint32_t Magic = DecoderFrameMagic;
    uint32_t Refusal = uint32_t(TDecoderRefusal::None);
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Pixels = uint32_t(TDecoderPixels::Rgba);
    uint32_t Pages = 0;
    uint32_t ReasonLength = 0;
    uint32_t Reserved = 0;
};

constexpr uint32_t MaxDecoderReason = 1024;

inline uint32_t DecoderBytesPerPixel(TDecoderPixels pixels)
{
    switch (pixels) {
    case TDecoderPixels::Rgba:
    case TDecoderPixels::Rgbx:
        return 4;
    case TDecoderPixels::Grey:
        return 1;
    case TDecoderPixels::Rgb:
        return 3;
    }
    return 0;
}
