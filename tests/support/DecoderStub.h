// Stand-ins for the decoder child, written at test time: shell scripts that answer with a frame made
// here, block, or die, so that what the program does with each answer is tested without a library.
#pragma once

#include "TestSupport.h"
#include "imaging/DecoderFrame.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// The frame a decoder writes: a refusal with its reason, or (Refusal None) a picture of 8-bit RGB
// pixels all of one grey.
inline std::vector<uint8_t> DecoderAnswer(TDecoderRefusal refusal, const std::string& reason,
                                          uint32_t width = 0, uint32_t height = 0)
{
    TDecoderFrameHeader header;
    header.Refusal = uint32_t(refusal);
    header.ReasonLength = uint32_t(reason.size());
    if (refusal == TDecoderRefusal::None) {
        header.Width = width;
        header.Height = height;
        header.Pixels = uint32_t(TDecoderPixels::Rgb);
        header.Pages = 1;
    }
    const size_t pixels = refusal == TDecoderRefusal::None ? size_t(width) * height * 3 : 0;
    std::vector<uint8_t> bytes(sizeof header + reason.size() + pixels, 0x80);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, reason.data(), reason.size());
    return bytes;
}

// An executable shell script at path running body.
inline void WriteScript(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace testsupport
