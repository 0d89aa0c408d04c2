/*
 * Binds each built-in format number to its reader through a fixed table, and gives the registry a
 * callback that registers the camera-raw formats when the library "dcrawlib.dll" is added. Several
 * formats share one reader: the Qt, JPEG 2000 and ImageMagick readers each serve more than one
 * row.
 */
#include "imaging/Codecs.h"

#include "imaging/CodecJp2.h"
#include "imaging/CodecMagick.h"
#include "imaging/CodecPng.h"
#include "imaging/CodecQt.h"
#include "imaging/CodecRaw.h"
#include "imaging/CodecTiff.h"
#include "imaging/JpegFile.h"

namespace {

// One row per built-in format: Number is the registry's format number, and Reader is the function
// SetReader installs for it.
const struct
{
    int Number;
    TFormatReader Reader;
} BuiltInReaders[] = {
    {FormatTiff, ReadTiffFile},    {FormatGif, ReadQtFile},     {FormatJpeg, ReadJpegFile},
    {FormatBmp, ReadQtFile},       {FormatIco, ReadQtFile},     {FormatCur, ReadQtFile},
    {FormatPng, ReadPngFile},      {FormatTga, ReadQtFile},     {FormatPxm, ReadQtFile},
    {FormatJp2, ReadJp2File},      {FormatJ2k, ReadJp2File},    {FormatWbmp, ReadQtFile},
    {FormatPcx, ReadMagickFile},   {FormatDcx, ReadMagickFile}, {FormatPsd, ReadMagickFile},
    {FormatDicom, ReadMagickFile},
};

} // namespace

void RegisterCodecs(TFormatRegistry& registry)
{
    for (const auto& row : BuiltInReaders)
        registry.SetReader(row.Number, row.Reader);
    // The format number that RegisterCameraRawPlugin returns is dropped here.
    registry.AddPluginLibrary("dcrawlib.dll", [](TFormatRegistry& into) { RegisterCameraRawPlugin(into); });
}
