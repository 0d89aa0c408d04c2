#include "imaging/DicomPixels.h"

#include <cstring>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimage/diregist.h> // colour images: without it DicomImage knows only monochrome
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#include <exception>
#include <memory>
#include <mutex>

namespace {

void RegisterDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Every failure comes back as a reason; the log would only repeat it on the child's stderr,
        // once per fragment of a hostile file.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DcmRLEDecoderRegistration::registerCodecs();
        // Colour JPEG is turned into RGB as its photometric interpretation says (dcmj2pnm's default).
        DJDecoderRegistration::registerCodecs();
    });
}

bool Supported(E_TransferSyntax syntax)
{
    switch (syntax) {
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_RLELossless:
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
        return true;
    default:
        return false;
    }
}

std::string Text(const OFCondition& status)
{
    return status.text() ? status.text() : "unknown error";
}

bool Decode(const std::string& path, int frame, uint64_t maxPixels, QImage& image, std::string& reason)
{
    RegisterDecoders();
    DcmFileFormat file;
    // Values longer than the default read length (the pixel data) stay in the file until asked for:
    // the size is checked before any pixel is read.
    OFCondition status =
        file.loadFile(path.c_str(), EXS_Unknown, EGL_withoutGL, DCM_MaxReadLength, ERM_autoDetect);
    if (status.bad()) {
        reason = "the file cannot be read as DICOM: " + Text(status);
        return false;
    }
    DcmDataset* data = file.getDataset();
    const E_TransferSyntax syntax = data->getOriginalXfer();
    if (!Supported(syntax)) {
        reason = std::string("unsupported transfer syntax: ") + DcmXfer(syntax).getXferName();
        return false;
    }
    Uint16 rows = 0, columns = 0;
    if (data->findAndGetUint16(DCM_Rows, rows).bad() || data->findAndGetUint16(DCM_Columns, columns).bad() ||
        rows == 0 || columns == 0) {
        reason = "the file names no picture size";
        return false;
    }
    if (uint64_t(rows) * columns > maxPixels) {
        reason = std::to_string(columns) + " x " + std::to_string(rows) + " pixels exceed the limit of " +
                 std::to_string(maxPixels) + " pixels";
        return false;
    }
    if (!data->tagExists(DCM_PixelData)) {
        reason = "the file holds no pixel data";
        return false;
    }
    Sint32 frames = 1;
    if (data->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    if (frame < 0 || frame >= frames) {
        reason = "frame " + std::to_string(frame + 1) + " asked for, the file has " + std::to_string(frames);
        return false;
    }
    // Partial access: a file of many frames has only the one asked for decoded.
    DicomImage picture(&file, syntax, CIF_UsePartialAccessToPixelData, static_cast<unsigned long>(frame), 1);
    if (picture.getStatus() != EIS_Normal) {
        reason = std::string("the pixels cannot be decoded: ") + DicomImage::getString(picture.getStatus());
        return false;
    }
    const bool mono = picture.isMonochrome();
    if (mono) {
        // The file's own window first; else the frame's full range, which a 12-bit picture in
        // 16-bit words needs to be seen at all.
        if (picture.getWindowCount() == 0 || !picture.setWindow(0))
            picture.setMinMaxWindow();
    }
    const unsigned long width = picture.getWidth(), height = picture.getHeight();
    const int channels = mono ? 1 : 3;
    const auto* pixels = static_cast<const uint8_t*>(picture.getOutputData(8, 0, 0));
    if (!pixels || picture.getOutputDataSize(8) < uint64_t(width) * height * channels) {
        reason = std::string("the pixels cannot be decoded: ") + DicomImage::getString(picture.getStatus());
        return false;
    }
    QImage result(int(width), int(height), mono ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (result.isNull()) {
        reason = "no memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels";
        return false;
    }
    const size_t line = size_t(width) * channels;
    for (unsigned long y = 0; y < height; ++y)
        std::memcpy(result.scanLine(int(y)), pixels + y * line, line);
    image = std::move(result);
    return true;
}

} // namespace

bool DecodeDicomPixels(const std::string& path, int frame, uint64_t maxPixels, QImage& image,
                       std::string& reason)
{
    image = QImage();
    try {
        return Decode(path, frame, maxPixels, image, reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory while decoding the pixels";
    } catch (const std::exception& e) {
        reason = std::string("the pixels cannot be decoded: ") + e.what();
    } catch (...) {
        reason = "the pixels cannot be decoded";
    }
    image = QImage();
    return false;
}
