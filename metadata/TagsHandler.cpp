#include "TagsHandler.h"

#include "ByteReader.h"

void TTagsHandler::Update()
{
    entries_.clear();
    const TByteReader r(Block, TByteOrder::LittleEndian);
    const auto count = r.U16(0);
    if (!count)
        return;
    for (uint64_t i = 0; i < *count; ++i) {
        const uint64_t at = 2 + 12 * i;
        if (!r.InRange(at, 12))
            break;
        entries_.push_back({*r.U16(at), *r.U16(at + 2), *r.U32(at + 4), *r.U32(at + 8)});
    }
}
