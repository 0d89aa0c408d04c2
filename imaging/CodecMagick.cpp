/*
 * Reads the format's header with ReadLibraryFormatHeader, then has the decoder child decode pixels
 * from the file's path, naming the format, page and target size. A child failure's reason and
 * flags are copied into the TImageIO.
 */
#include "imaging/CodecMagick.h"

#include "imaging/DecoderClient.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/LibraryFormatHeaders.h"

#include <algorithm>

bool ReadMagickFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    if (!ReadLibraryFormatHeader(io, source))
        return false;
    if (request.ParamsOnly)
        return true;
    TDecodeRequest decode;
    decode.Path = source.Path();
    decode.Format = io.Params.FILETYPE;
    // The DCX page asked for; a DICOM file's first frame, a Photoshop file's merged picture.
    decode.Page = io.Params.FILETYPE == FormatDcx ? io.Params.IMAGEINDEX : 0;
    decode.TargetWidth = request.TargetWidth;
    decode.TargetHeight = request.TargetHeight;
    // Header dimensions, negative values taken as 0, passed on to the child.
    decode.Width = uint64_t(std::max(0, io.Params.WIDTH));
    decode.Height = uint64_t(std::max(0, io.Params.HEIGHT));
    // A source with no path cannot be decoded, because the child opens the file itself.
    if (decode.Path.empty()) {
        io.ReaderReason = "the decoder reads files only";
        return false;
    }
    TDecodeFailure failure;
    if (!DecodeInChild(decode, io.Bitmap, failure)) {
        // Reason and flags are copied as the child reported them; io.Bitmap is not set.
        io.ReaderReason = failure.Reason;
        io.ReaderLimit = failure.NotTheFile;
        io.SharedLimit = failure.SharedLimit;
        io.MachineBusy = failure.MachineBusy;
        return false;
    }
    return true;
}
