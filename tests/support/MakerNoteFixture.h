// Maker-note fixtures: a block as the record keeps it, built value by value, and the values of the
// maker-notes panel's lines by caption.
#pragma once

#include "metadata/MakerNoteLines.h"
#include "metadata/TagsHandler.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A maker-note block as the record keeps it: little-endian, out-of-line values at offsets counted from
// the block's first byte.
class NoteBuilder
{
public:
    NoteBuilder& Shorts(uint16_t tag, const std::vector<uint16_t>& values)
    {
        std::vector<uint8_t> bytes;
        for (uint16_t v : values) {
            bytes.push_back(uint8_t(v));
            bytes.push_back(uint8_t(v >> 8));
        }
        entries_.push_back({tag, 3, uint32_t(values.size()), bytes});
        return *this;
    }
    NoteBuilder& Ascii(uint16_t tag, const std::string& text)
    {
        entries_.push_back({tag, 2, uint32_t(text.size()), {text.begin(), text.end()}});
        return *this;
    }
    NoteBuilder& Long(uint16_t tag, uint32_t v)
    {
        entries_.push_back({tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}});
        return *this;
    }

    TTagsHandler Build() const
    {
        TTagsHandler note;
        std::vector<uint8_t>& b = note.Block;
        const auto put = [&b](size_t at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                b[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        b.assign(2 + 12 * entries_.size(), 0);
        put(0, uint32_t(entries_.size()), 2);
        for (size_t i = 0; i < entries_.size(); ++i) {
            const TEntry& e = entries_[i];
            const size_t at = 2 + 12 * i;
            put(at, e.Tag, 2);
            put(at + 2, e.Type, 2);
            put(at + 4, e.Count, 4);
            if (e.Bytes.size() <= 4) {
                std::copy(e.Bytes.begin(), e.Bytes.end(), b.begin() + long(at + 8));
            } else {
                put(at + 8, uint32_t(b.size()), 4);
                b.insert(b.end(), e.Bytes.begin(), e.Bytes.end());
            }
        }
        note.Update();
        return note;
    }

private:
    struct TEntry
    {
        uint16_t Tag, Type;
        uint32_t Count;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TEntry> entries_;
};

// The values of the lines with a caption, in line order.
inline std::vector<std::string> ValuesOf(const std::vector<TMakerNoteLine>& lines, const std::string& caption)
{
    std::vector<std::string> values;
    for (const TMakerNoteLine& line : lines)
        if (line.Caption == caption)
            values.push_back(line.Value);
    return values;
}

} // namespace testsupport
