// The one bounds-checked view of file bytes that every parser in this folder reads through.
// A read that does not fit reads nothing and gives no value; offsets and counts are 64-bit and
// compared as off <= size && n <= size - off, so no sum can wrap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

enum class TByteOrder
{
    LittleEndian,
    BigEndian,
};

class TByteReader
{
public:
    TByteReader() = default;
    TByteReader(const uint8_t* data, uint64_t size, TByteOrder order = TByteOrder::LittleEndian)
        : data_(data), size_(data ? size : 0), order_(order)
    {
    }
    explicit TByteReader(std::span<const uint8_t> bytes, TByteOrder order = TByteOrder::LittleEndian)
        : TByteReader(bytes.data(), bytes.size(), order)
    {
    }

    uint64_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }
    TByteOrder Order() const { return order_; }
    void SetOrder(TByteOrder order) { order_ = order; }

    bool InRange(uint64_t off, uint64_t n) const { return off <= size_ && n <= size_ - off; }

    std::optional<uint8_t> U8(uint64_t off) const
    {
        if (!InRange(off, 1))
            return std::nullopt;
        return data_[off];
    }
    std::optional<uint16_t> U16(uint64_t off) const
    {
        if (!InRange(off, 2))
            return std::nullopt;
        const uint8_t* p = data_ + off;
        return order_ == TByteOrder::LittleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    std::optional<uint32_t> U32(uint64_t off) const
    {
        if (!InRange(off, 4))
            return std::nullopt;
        const uint8_t* p = data_ + off;
        if (order_ == TByteOrder::LittleEndian)
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    std::optional<int16_t> S16(uint64_t off) const
    {
        const auto v = U16(off);
        return v ? std::optional<int16_t>(int16_t(*v)) : std::nullopt;
    }
    std::optional<int32_t> S32(uint64_t off) const
    {
        const auto v = U32(off);
        return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt;
    }
    // Big-endian whatever the reader's order: JPEG segment lengths, IPTC lengths.
    std::optional<uint16_t> U16BE(uint64_t off) const
    {
        if (!InRange(off, 2))
            return std::nullopt;
        return uint16_t(data_[off] << 8 | data_[off + 1]);
    }
    std::optional<uint32_t> U32BE(uint64_t off) const
    {
        if (!InRange(off, 4))
            return std::nullopt;
        const uint8_t* p = data_ + off;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }

    std::optional<std::span<const uint8_t>> Bytes(uint64_t off, uint64_t n) const
    {
        if (!InRange(off, n))
            return std::nullopt;
        return std::span<const uint8_t>(data_ + off, size_t(n));
    }
    std::optional<std::string> String(uint64_t off, uint64_t n) const
    {
        if (!InRange(off, n))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(data_ + off), size_t(n));
    }
    // True when the bytes at off equal text (without its terminator).
    bool Matches(uint64_t off, std::string_view text) const
    {
        return InRange(off, text.size()) &&
               std::string_view(reinterpret_cast<const char*>(data_ + off), text.size()) == text;
    }

    // A reader over [off, off + n) of this one, in the same byte order; empty when out of range.
    TByteReader Sub(uint64_t off, uint64_t n) const
    {
        if (!InRange(off, n))
            return TByteReader(nullptr, 0, order_);
        return TByteReader(data_ + off, n, order_);
    }

private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    TByteOrder order_ = TByteOrder::LittleEndian;
};
