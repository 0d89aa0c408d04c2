// The built-in image formats without Qt: their fixed numbers, names and extensions, the signatures
// that tell a file's content, and the rule that picks the format a file is read as. The format
// registry (FormatRegistry.h) is filled from this table; the reads that need no Qt use it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum TImageFormat : int
{
    FormatUnknown = 0,
    FormatTiff = 1,
    FormatGif = 2,
    FormatJpeg = 3,
    FormatPcx = 4,
    FormatBmp = 5,
    FormatIco = 6,
    FormatCur = 7,
    FormatPng = 8,
    FormatTga = 11,
    FormatPxm = 12,
    FormatJp2 = 13,
    FormatJ2k = 14,
    FormatVideo = 15,
    FormatWbmp = 16,
    FormatDcx = 19,
    FormatCameraRaw = 20,
    FormatPsd = 24,
    FormatDicom = 28,
    FirstPluginFormat = 4096,
};

struct TBuiltInFormat
{
    int Number;
    const char* Name;
    const char* Extensions; // lower case, separated by blanks; the first one is the default
};

// Every built-in format this layer reads, by number.
std::span<const TBuiltInFormat> BuiltInFormats();

// The built-in format whose signature the first bytes of a file carry, FormatUnknown when none.
// Knows every format this layer can read, registered or not.
int DetectFormatFromContent(std::span<const uint8_t> head);

// How many leading bytes DetectFormatFromContent looks at: a DICOM file's mark follows a preamble
// of 128 bytes.
inline constexpr size_t ContentProbeSize = 132;

// The extension of a path's file name: what follows its last ".", empty when there is none.
std::string_view FileSuffix(std::string_view path);

// The built-in format of an extension (with or without ".", any ASCII case), FormatUnknown when none.
int BuiltInFormatOfExtension(std::string_view ext);

// The format a file is read as, from the format registered for its extension (FormatUnknown when
// none; byPlugin when a plug-in registered it) and the registered format of its content: the
// plug-in's format; else the content's format when the extension's format agrees (an icon or cursor
// takes the extension's format); else FormatUnknown.
int ChooseFileFormat(int extensionFormat, bool byPlugin, int contentFormat);
