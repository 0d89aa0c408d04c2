// Stand-in until the DCMTK decoder is merged.
#include "imaging/DicomPixels.h"

bool DecodeDicomPixels(const std::string&, int, uint64_t, QImage&, std::string& reason)
{
    reason = "DICOM decoding not built";
    return false;
}
