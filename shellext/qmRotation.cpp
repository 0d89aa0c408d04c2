/*
 * Maps a menu rotate code onto a lossless JPEG transform and passes the file to TransformJpegFile,
 * which does the work and fills reason when it fails.
 */
#include "shellext/qmRotation.h"

#include "imaging/JpegTransform.h"

bool RotateFile(const std::string& fileName, int transformCode, std::string& reason)
{
    TJpegTransformOptions options;
    switch (transformCode) {
    case RotateCode90:
        options.Op = TJpegTransformOp::Rotate90;
        break;
    case RotateCode180:
        options.Op = TJpegTransformOp::Rotate180;
        break;
    case RotateCode270:
        options.Op = TJpegTransformOp::Rotate270;
        break;
    // Any code other than the three constants fails here, before the file is opened.
    default:
        reason = "unknown transform code " + std::to_string(transformCode);
        return false;
    }
    // Colour is kept, every marker is copied, and partial edge blocks are trimmed.
    options.Gray = false;
    options.CopyAllMarkers = true;
    options.Trim = true;
    return TransformJpegFile(fileName, options, reason);
}
