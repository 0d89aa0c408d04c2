#include "imaging/DicomTags.h"

#include "imaging/ImageIOSource.h"
#include "metadata/ByteReader.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t PreambleSize = 128;
constexpr uint32_t Undefined = 0xFFFFFFFF;
constexpr uint32_t ItemTag = 0xFFFEE000;
constexpr uint32_t ItemEndTag = 0xFFFEE00D;
constexpr uint32_t SequenceEndTag = 0xFFFEE0DD;
constexpr uint32_t PixelDataTag = 0x7FE00010;
// A hostile file may nest sequences deeply; millions of tiny elements meet the time budget.
constexpr int MaxDepth = 16;
// Elements between two looks at the clock.
constexpr int ElementsPerLook = 1024;
// The bytes of the file read at a time: element headers come from it; values are skipped unread.
constexpr size_t WindowSize = 256 * 1024;
// Of a value, the bytes read to show it: its first texts or numbers.
constexpr uint32_t MaxShownBytes = 4096;
// Values shown per element: a long lookup table or report is not read by anyone in a panel line.
constexpr uint32_t MaxValues = 16;
constexpr size_t MaxTextChars = 256;
// Text shown for all elements together: 15,000 long texts made a line of 4 MB that took seconds
// to show. The elements past it are counted, not shown.
constexpr qsizetype MaxShownTotal = 64 * 1024;

constexpr std::string_view ImplicitLittle = "1.2.840.10008.1.2";
constexpr std::string_view ExplicitBig = "1.2.840.10008.1.2.2";
constexpr std::string_view Deflated = "1.2.840.10008.1.2.1.99";

// VRs whose explicit length is 32 bits after two reserved bytes.
bool LongLength(std::string_view vr)
{
    constexpr std::string_view Long[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                         "SV", "UC", "UN", "UR", "UT", "UV"};
    return std::find(std::begin(Long), std::end(Long), vr) != std::end(Long);
}

bool TextVr(std::string_view vr)
{
    constexpr std::string_view Text[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                         "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
    return std::find(std::begin(Text), std::end(Text), vr) != std::end(Text);
}

// Implicit VR files name no VR: the few elements whose value the reader needs, and group lengths.
std::string_view ImplicitVr(uint32_t tag)
{
    if ((tag & 0xFFFF) == 0)
        return "UL";
    switch (tag) {
    case 0x00280002:
    case 0x00280006:
    case 0x00280010:
    case 0x00280011:
    case 0x00280100:
    case 0x00280101:
    case 0x00280102:
    case 0x00280103:
        return "US";
    case 0x00280008:
        return "IS";
    case PixelDataTag:
        return "OW";
    default:
        return {};
    }
}

QString Latin1(std::span<const uint8_t> bytes)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

bool Printable(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) {
        return c == 0 || c == '\t' || c == '\r' || c == '\n' || (c >= 32 && c < 127);
    });
}

// What is left out of a value: "…" and the value's length in the file.
QString Elided(uint32_t length)
{
    return QStringLiteral("\u2026 (%1 bytes)").arg(length);
}

// bytes: the first of the value's length bytes.
QString TrimmedText(std::span<const uint8_t> bytes, uint32_t length)
{
    // Values are padded to an even length with a blank or a NUL; texts may start with blanks.
    const auto blank = [](uint8_t c) { return c == 0 || c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0, end = bytes.size();
    while (end > 0 && blank(bytes[end - 1]))
        --end;
    while (begin < end && blank(bytes[begin]))
        ++begin;
    if (end - begin <= MaxTextChars && bytes.size() == length)
        return Latin1(bytes.subspan(begin, end - begin));
    return Latin1(bytes.subspan(begin, std::min(end - begin, MaxTextChars))) + Elided(length);
}

QString NumbersText(const TByteReader& r, uint32_t length, std::string_view vr)
{
    const uint32_t size = vr == "US" || vr == "SS" ? 2 : vr == "FD" ? 8 : 4;
    QStringList values;
    for (uint32_t i = 0; i < length / size && i < MaxValues; ++i) {
        const uint64_t at = uint64_t(i) * size;
        if (vr == "US")
            values << QString::number(*r.U16(at));
        else if (vr == "SS")
            values << QString::number(*r.S16(at));
        else if (vr == "UL")
            values << QString::number(*r.U32(at));
        else if (vr == "SL")
            values << QString::number(*r.S32(at));
        else if (vr == "AT")
            values << QStringLiteral("(%1,%2)")
                          .arg(*r.U16(at), 4, 16, QChar(u'0'))
                          .arg(*r.U16(at + 2), 4, 16, QChar(u'0'));
        else if (vr == "FL") {
            const uint32_t bits = *r.U32(at);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            values << QString::number(double(f), 'g', 8);
        } else {
            const uint64_t bits = r.Order() == TByteOrder::LittleEndian
                                      ? uint64_t(*r.U32(at)) | uint64_t(*r.U32(at + 4)) << 32
                                      : uint64_t(*r.U32(at)) << 32 | uint64_t(*r.U32(at + 4));
            double d;
            std::memcpy(&d, &bits, sizeof d);
            values << QString::number(d, 'g', 16);
        }
    }
    QString text = values.join(u'\\');
    if (length / size > MaxValues)
        text += Elided(length);
    return text;
}

// bytes: the first of the value's length bytes (all of a short value).
QString ValueText(std::span<const uint8_t> bytes, TByteOrder order, uint32_t length, std::string_view vr)
{
    if (TextVr(vr))
        return TrimmedText(bytes, length);
    if (vr == "US" || vr == "SS" || vr == "UL" || vr == "SL" || vr == "FL" || vr == "FD" || vr == "AT")
        return NumbersText(TByteReader(bytes, order), length, vr);
    if (vr.empty() && Printable(bytes))
        return TrimmedText(bytes, length);
    return QStringLiteral("(%1 bytes)").arg(length);
}

// The file's bytes as the walk asks for them, a window at a time: a long value is stepped over
// without being read.
class TDicomBytes
{
public:
    explicit TDicomBytes(TImageSource& source) : source_(source) {}

    TByteOrder Order() const { return order_; }
    void SetOrder(TByteOrder order) { order_ = order; }
    bool InRange(uint64_t off, uint64_t n) const
    {
        return off <= source_.Size() && n <= source_.Size() - off;
    }

    // n bytes at off (n at most WindowSize); nullopt past the end.
    std::optional<std::span<const uint8_t>> Bytes(uint64_t off, size_t n)
    {
        if (!InRange(off, n) || n > WindowSize)
            return std::nullopt;
        if (off < base_ || off - base_ > window_.size() || n > window_.size() - (off - base_)) {
            base_ = off;
            window_ = source_.Read(off, WindowSize);
            if (window_.size() < n)
                return std::nullopt;
        }
        return std::span<const uint8_t>(window_).subspan(size_t(off - base_), n);
    }
    std::optional<uint16_t> U16(uint64_t off)
    {
        const auto bytes = Bytes(off, 2);
        return bytes ? TByteReader(*bytes, order_).U16(0) : std::nullopt;
    }
    std::optional<uint32_t> U32(uint64_t off)
    {
        const auto bytes = Bytes(off, 4);
        return bytes ? TByteReader(*bytes, order_).U32(0) : std::nullopt;
    }

private:
    TImageSource& source_;
    TByteOrder order_ = TByteOrder::LittleEndian;
    uint64_t base_ = 0;
    std::vector<uint8_t> window_;
};

class TWalker
{
public:
    TWalker(TDicomBytes& r, TDicomHeader& header, const TDicomBudget& budget)
        : r_(r), header_(header), end_(std::chrono::steady_clock::now() + budget.Time)
    {
    }

    void SetSyntax(bool explicitVr, TByteOrder order)
    {
        explicit_ = explicitVr;
        r_.SetOrder(order);
    }

    // The transfer syntax the meta group names.
    const QString& Syntax() const { return syntax_; }

    // Says how many elements the total text left out.
    void Finish()
    {
        if (left_ > 0)
            header_.Tags << QStringLiteral("\u2026 (%1 more elements)").arg(left_);
    }

    // Reads elements from pos on until the delimiter until (0: to the end, the pixel data or the
    // first element of another group when group is set). False when the walk must stop.
    bool Walk(uint64_t& pos, uint32_t until, int depth, int onlyGroup = -1)
    {
        while (r_.InRange(pos, 8)) {
            if (++header_.Elements % ElementsPerLook == 0 && std::chrono::steady_clock::now() >= end_) {
                header_.OverBudget = true;
                return false;
            }
            const auto head = r_.U16(pos);
            const auto second = r_.U16(pos + 2);
            if (!head || !second)
                return false;
            const uint16_t group = *head, element = *second;
            const uint32_t tag = uint32_t(group) << 16 | element;
            if (onlyGroup >= 0 && group != onlyGroup)
                return true;
            if (group == 0xFFFE) {
                const auto itemLength = r_.U32(pos + 4);
                if (!itemLength)
                    return false;
                const uint32_t length = *itemLength;
                pos += 8;
                if (tag == until)
                    return true;
                if (tag != ItemTag)
                    continue; // a stray delimiter
                if (length == Undefined) {
                    if (depth >= MaxDepth || !Walk(pos, ItemEndTag, depth + 1))
                        return false;
                } else {
                    pos += length;
                }
                continue;
            }
            std::string_view vr;
            uint32_t length = 0;
            uint64_t headerSize = 8;
            if (explicit_) {
                const auto bytes = r_.Bytes(pos + 4, 2);
                if (!bytes)
                    return false;
                vrBytes_[0] = char((*bytes)[0]);
                vrBytes_[1] = char((*bytes)[1]);
                vr = std::string_view(vrBytes_, 2);
                if (LongLength(vr)) {
                    const auto long32 = r_.U32(pos + 8);
                    if (!long32)
                        return false;
                    length = *long32;
                    headerSize = 12;
                } else {
                    const auto short16 = r_.U16(pos + 6);
                    if (!short16)
                        return false;
                    length = *short16;
                }
            } else {
                vr = ImplicitVr(tag);
                const auto long32 = r_.U32(pos + 4);
                if (!long32)
                    return false;
                length = *long32;
            }
            const uint64_t value = pos + headerSize;
            if (depth == 0)
                Record(tag, vr, value, length);
            if (tag == PixelDataTag && depth == 0)
                return false; // the image follows; no element after it is read
            if (length == Undefined) {
                pos = value;
                if (depth >= MaxDepth || !Walk(pos, SequenceEndTag, depth + 1))
                    return false;
                continue;
            }
            pos = value + length;
        }
        return true;
    }

private:
    void Record(uint32_t tag, std::string_view vr, uint64_t value, uint32_t length)
    {
        // Past the total only the values the reader needs are looked at.
        const bool listed = shownTotal_ < MaxShownTotal;
        const bool needed = tag == 0x00020010 || tag == 0x00280008;
        const bool inFile = length != Undefined && r_.InRange(value, length);
        QString shown;
        if (inFile && (listed || needed)) {
            const auto bytes = r_.Bytes(value, std::min(length, MaxShownBytes));
            if (bytes)
                shown = ValueText(*bytes, r_.Order(), length, vr);
        }
        if (listed) {
            QString text = QStringLiteral("(%1,%2)")
                               .arg(tag >> 16, 4, 16, QChar(u'0'))
                               .arg(tag & 0xFFFF, 4, 16, QChar(u'0'));
            if (!vr.empty())
                text += u' ' + QString::fromLatin1(vr.data(), qsizetype(vr.size()));
            if (!shown.isEmpty())
                text += u' ' + shown;
            shownTotal_ += text.size();
            header_.Tags << text;
        } else {
            ++left_;
        }
        if (tag == 0x00020010)
            syntax_ = shown;
        const auto number = [&] {
            const auto read = length >= 2 ? r_.U16(value) : std::nullopt;
            return read ? int(*read) : 0;
        };
        if (!r_.InRange(value, length == Undefined ? 0 : length))
            return;
        switch (tag) {
        case 0x00280002:
            header_.SamplesPerPixel = number();
            break;
        case 0x00280008:
            header_.Frames = std::max(1, shown.toInt());
            break;
        case 0x00280010:
            header_.Rows = number();
            break;
        case 0x00280011:
            header_.Columns = number();
            break;
        case 0x00280100:
            header_.BitsAllocated = number();
            break;
        case 0x00280101:
            header_.BitsStored = number();
            break;
        default:
            break;
        }
    }

    TDicomBytes& r_;
    TDicomHeader& header_;
    std::chrono::steady_clock::time_point end_;
    char vrBytes_[2] = {};
    bool explicit_ = true;
    qsizetype shownTotal_ = 0;
    int left_ = 0;
    QString syntax_;
};

} // namespace

bool ReadDicomHeader(TImageSource& source, TDicomHeader& header, const TDicomBudget& budget)
{
    header = TDicomHeader();
    TDicomBytes r(source);
    const auto magic = r.Bytes(PreambleSize, 4);
    if (!magic || !std::equal(magic->begin(), magic->end(), "DICM"))
        return false;
    TWalker walker(r, header, budget);
    // The file meta group is always explicit little-endian; it names the syntax of the rest.
    uint64_t pos = PreambleSize + 4;
    if (!walker.Walk(pos, 0, 0, 0x0002)) {
        walker.Finish();
        return true;
    }
    const QString& syntax = walker.Syntax();
    if (syntax == QLatin1String(Deflated.data(), qsizetype(Deflated.size()))) {
        walker.Finish();
        return true; // the data set is compressed: only the meta group can be read
    }
    const bool implicitVr = syntax == QLatin1String(ImplicitLittle.data(), qsizetype(ImplicitLittle.size()));
    const bool bigEndian = syntax == QLatin1String(ExplicitBig.data(), qsizetype(ExplicitBig.size()));
    walker.SetSyntax(!implicitVr, bigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian);
    walker.Walk(pos, 0, 0);
    walker.Finish();
    return true;
}

bool ReadDicomHeader(std::span<const uint8_t> bytes, TDicomHeader& header, const TDicomBudget& budget)
{
    const auto source = TImageSource::FromMemory(bytes);
    return ReadDicomHeader(*source, header, budget);
}
