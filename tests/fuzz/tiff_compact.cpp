// Arbitrary bytes as a TIFF to write compactly: a file it takes comes out readable, and compacting
// that again gives the same bytes (a second save does not grow a file).
#include "metadata/IOParams.h"
#include "metadata/TiffCompact.h"
#include "metadata/TiffReader.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> once, twice;
    std::string error;
    if (!CompactTiff({data, size}, once, error)) {
        if (error.empty() || !once.empty())
            abort();
        return 0;
    }
    TIOParamsVals rec;
    ReadTiffStream(once, rec);
    if (!CompactTiff(once, twice, error) || twice != once)
        abort();
    return 0;
}
