// The parameters-only read of JPEG and TIFF files for programs without Qt (metadump). It runs the
// same readers that TImageIO's registry runs for these formats, with the built-in formats only: the
// extension and content rules of TImageIO::FileFormatOf, no plug-ins.
#pragma once

#include "imaging/BasicFormatParams.h"
#include "metadata/IOParams.h"

#include <string>

class TImageSource;
namespace platform {
struct TOpenFailure;
}

// Why a read of a file whose format was taken as format left the record's FILETYPE at filetype:
// empty when the file was read. unopened: why the file did not open, when it did not; a file that is
// gone or cannot be reached is never called "not an image file".
std::string ReadFailureReason(int format, int filetype, const platform::TOpenFailure* unopened = nullptr);

// The record's owner, as TImageIO is: the record starts with an image's defaults (300 dpi).
class TParamsReader final : public TIOParamsOwner
{
public:
    TParamsReader() : Params(this) {}
    TParamsReader(const TParamsReader&) = delete;
    TParamsReader& operator=(const TParamsReader&) = delete;

    TIOParamsVals Params;
    TBasicFormatParams Format;

    // The built-in format a file is read as (TImageIO::FileFormatOf with no plug-in registered).
    static int FileFormatOf(const std::string& path, TImageSource& source);

    // Metadata and format details of a JPEG or TIFF file, as TImageIO::ReadParamsFromFile gives them.
    // Files of other formats are not read: FILETYPE 0, as for a file of no known format. FILETYPE is
    // 0 after any failure and FILENAME is the path (UTF-8) in every case. Returns FILETYPE != 0.
    bool ReadParamsFromFile(const std::string& path);

    // Why the last read failed, empty after one that succeeded.
    const std::string& errorString() const { return error_; }

private:
    std::string error_;
};
