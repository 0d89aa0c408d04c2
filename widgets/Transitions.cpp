#include "widgets/Transitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The families in kind order, with the number of variants each; kind 1 is the first row.
enum TRow : uint8_t
{
    RowDissolve,
    RowWipe,
    RowSoftWipe,
    RowSlide,
    RowPush,
    RowUncover,
    RowBarnDoor,
    RowIris,
    RowBlinds,
    RowChecker,
    RowBlocks,
    RowClock,
    RowSpiral,
    RowSoftClock,
};

struct TFamilyRow
{
    TRow Row;
    int Variants;
};

constexpr TFamilyRow Families[] = {
    {RowDissolve, 1}, {RowWipe, 8},     {RowSoftWipe, 8}, {RowSlide, 8},     {RowPush, 8},
    {RowUncover, 8},  {RowBarnDoor, 8}, {RowIris, 24},    {RowBlinds, 16},   {RowChecker, 12},
    {RowBlocks, 18},  {RowClock, 16},   {RowSpiral, 20},  {RowSoftClock, 8},
};

constexpr int KindsInTable()
{
    int n = 0;
    for (const TFamilyRow& row : Families)
        n += row.Variants;
    return n;
}
static_assert(KindsInTable() == TransitionCount);

// The eight directions of motion: right, left, down, up and the diagonals.
constexpr std::array<std::array<int, 2>, 8> Directions = {
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};

constexpr int IrisShapes = 6;
constexpr int BlindCounts[] = {4, 8, 12, 16};
constexpr int CheckerCells[] = {4, 8, 16}; // across the short side
constexpr int BlockSizes[] = {4, 8, 16, 32, 64, 128};
// Rows and columns: sizes that do not divide the squares' sizes, so that no set of strips lines up
// with a set of squares half way.
constexpr int StripSizes[] = {3, 6, 12, 24, 48, 96};
constexpr int SpiralCells[] = {8, 12};

// The soft families blend over this part of the order's range (a power of two: the blend is a shift).
constexpr int SoftBand = 16384;
constexpr int SoftShift = 6; // SoftBand / 256

constexpr double Pi = std::numbers::pi;

double Frac(double v)
{
    return v - std::floor(v);
}

inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t alpha)
{
    const uint32_t keep = 256 - alpha;
    const uint32_t rb = ((((a & 0x00FF00FFu) * keep) + ((b & 0x00FF00FFu) * alpha)) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * keep) + (((b >> 8) & 0x00FF00FFu) * alpha)) & 0xFF00FF00u;
    return rb | ag;
}

// The rows of the three per-pixel families. The vector paths give the same bytes as the scalar
// ones (the same integer formula, four pixels at a time); the scalar loops finish each row.

#if defined(__SSE2__)
// (f * (256 - a) + g * a) >> 8 per channel of four pixels; alpha holds each pixel's a in the four
// 16-bit lanes of its channels, two pixels per register.
inline __m128i Blend4(__m128i f, __m128i g, __m128i alphaLo, __m128i alphaHi)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    auto half = [&](__m128i a, __m128i b, __m128i alpha) {
        const __m128i keep = _mm_sub_epi16(full, alpha);
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, alpha)), 8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(f, zero), _mm_unpacklo_epi8(g, zero), alphaLo);
    const __m128i hi = half(_mm_unpackhi_epi8(f, zero), _mm_unpackhi_epi8(g, zero), alphaHi);
    return _mm_packus_epi16(lo, hi);
}

inline __m128i Load(const uint32_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint32_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four 16-bit orders widened to 32 bits.
inline __m128i LoadOrder(const uint16_t* m)
{
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m)), _mm_setzero_si128());
}
#endif

void DissolveRow(const uint32_t* f, const uint32_t* g, uint32_t* o, int w, uint32_t alpha)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi16(short(alpha));
    for (; x + 4 <= w; x += 4)
        Store(o + x, Blend4(Load(f + x), Load(g + x), a, a));
#endif
    for (; x < w; ++x)
        o[x] = Blend(f[x], g[x], alpha);
}

void MaskRow(const uint32_t* f, const uint32_t* g, const uint16_t* m, uint32_t* o, int w, uint32_t threshold)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi32(int(threshold));
    for (; x + 4 <= w; x += 4) {
        const __m128i take = _mm_cmplt_epi32(LoadOrder(m + x), limit);
        Store(o + x, _mm_or_si128(_mm_and_si128(take, Load(g + x)), _mm_andnot_si128(take, Load(f + x))));
    }
#endif
    for (; x < w; ++x)
        o[x] = m[x] < threshold ? g[x] : f[x];
}

void SoftMaskRow(const uint32_t* f, const uint32_t* g, const uint16_t* m, uint32_t* o, int w,
                 int32_t threshold, int shift)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi32(threshold), zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    for (; x + 4 <= w; x += 4) {
        const __m128i d = _mm_sra_epi32(_mm_sub_epi32(limit, LoadOrder(m + x)), _mm_cvtsi32_si128(shift));
        const __m128i a16 = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(d, d), zero), full);
        // Most pixels lie outside the band: they are copied, not blended.
        const int none = _mm_movemask_epi8(_mm_cmpeq_epi16(a16, zero)) & 0xFF;
        const int all = _mm_movemask_epi8(_mm_cmpeq_epi16(a16, full)) & 0xFF;
        if (none == 0xFF || all == 0xFF) {
            Store(o + x, Load((all == 0xFF ? g : f) + x));
            continue;
        }
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        Store(o + x, Blend4(Load(f + x), Load(g + x), _mm_unpacklo_epi32(pairs, pairs),
                            _mm_unpackhi_epi32(pairs, pairs)));
    }
#endif
    for (; x < w; ++x) {
        const int32_t alpha = std::clamp((threshold - int32_t(m[x])) >> shift, 0, 256);
        o[x] = Blend(f[x], g[x], uint32_t(alpha));
    }
}

// Copies src, shifted by (ox, oy), over out where they overlap.
void Blit(const QImage& src, QImage& out, int ox, int oy)
{
    const int w = out.width(), h = out.height();
    const int x0 = std::max(0, ox), x1 = std::min(w, w + ox);
    const int y0 = std::max(0, oy), y1 = std::min(h, h + oy);
    if (x0 >= x1)
        return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(reinterpret_cast<uint32_t*>(out.scanLine(y)) + x0,
                    reinterpret_cast<const uint32_t*>(src.constScanLine(y - oy)) + (x0 - ox),
                    size_t(x1 - x0) * 4);
}

// The order of the cells of a cols × rows grid along a rectangular spiral from the outer ring inwards,
// clockwise from the top-left corner.
std::vector<int> SpiralRanks(int cols, int rows)
{
    std::vector<int> rank(size_t(cols) * rows, 0);
    int left = 0, top = 0, right = cols - 1, bottom = rows - 1, n = 0;
    while (left <= right && top <= bottom) {
        for (int x = left; x <= right; ++x)
            rank[size_t(top) * cols + x] = n++;
        for (int y = top + 1; y <= bottom; ++y)
            rank[size_t(y) * cols + right] = n++;
        if (top < bottom)
            for (int x = right - 1; x >= left; --x)
                rank[size_t(bottom) * cols + x] = n++;
        if (left < right)
            for (int y = bottom - 1; y > top; --y)
                rank[size_t(y) * cols + left] = n++;
        ++left, ++top, --right, --bottom;
    }
    return rank;
}

// A random rank for each of n cells; the same seed gives the same order on every machine (the
// shuffle is written out rather than left to the library).
std::vector<int> RandomRanks(int n, uint32_t seed)
{
    std::vector<int> rank(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        rank[size_t(i)] = i;
    std::mt19937 random(seed);
    for (int i = n - 1; i > 0; --i)
        std::swap(rank[size_t(i)], rank[size_t(random() % uint32_t(i + 1))]);
    return rank;
}

} // namespace

TTransition::TTransition(int kind, QSize size)
    : kind_(kind >= 1 && kind <= TransitionCount ? kind : 1), size_(size)
{
    int index = kind_ - 1;
    for (const TFamilyRow& row : Families) {
        if (index >= row.Variants) {
            index -= row.Variants;
            continue;
        }
        switch (row.Row) {
        case RowDissolve:
            family_ = TFamily::Dissolve;
            break;
        case RowSlide:
        case RowPush:
        case RowUncover:
            family_ = row.Row == RowSlide  ? TFamily::Slide
                      : row.Row == RowPush ? TFamily::Push
                                           : TFamily::Uncover;
            dx_ = Directions[size_t(index)][0];
            dy_ = Directions[size_t(index)][1];
            break;
        default:
            BuildOrder(row.Row, index);
            break;
        }
        return;
    }
}

void TTransition::BuildOrder(int family, int v)
{
    const int w = std::max(1, size_.width()), h = std::max(1, size_.height());
    const double shortSide = std::min(w, h);
    bool soft = family == RowSoftWipe || family == RowSoftClock;
    // Each family as a function of the pixel's centre: (fx, fy) in 0..1, (px, py) in pixels from the
    // middle, angle 0 at the top and growing clockwise. The orders of the shaped families are computed
    // on a grid of 2 × 2 pixels (a transition's first frame must not wait for two million arc
    // tangents); cells and strips are exact to the pixel.
    int step = 1;
    std::vector<float> value;
    auto fill = [&](auto&& f, int gridStep = 2) {
        step = gridStep;
        const int gw = (w + step - 1) / step, gh = (h + step - 1) / step;
        value.resize(size_t(gw) * gh);
        for (int gy = 0; gy < gh; ++gy) {
            const int y = gy * step;
            const double cy = y + step / 2.0;
            const double fy = cy / h, py = cy - h / 2.0;
            float* row = &value[size_t(gy) * gw];
            for (int gx = 0; gx < gw; ++gx) {
                const int x = gx * step;
                const double cx = x + step / 2.0;
                row[gx] = float(f(x, y, cx / w, fy, cx - w / 2.0, py));
            }
        }
    };
    auto angle = [](double px, double py) { return std::atan2(py, px) + Pi / 2; };
    auto cellFill = [&](int cols, int rows, double cw, double ch, const std::vector<int>& rank) {
        fill(
            [&](int x, int y, double, double, double, double) {
                const int cx = std::min(cols - 1, int(x / cw)), cy = std::min(rows - 1, int(y / ch));
                return double(rank[size_t(cy) * cols + cx]);
            },
            1);
    };

    switch (family) {
    case RowWipe:
    case RowSoftWipe: {
        const int dx = Directions[size_t(v)][0], dy = Directions[size_t(v)][1];
        fill([&](int, int, double fx, double fy, double, double) { return fx * dx + fy * dy; });
        break;
    }
    case RowBarnDoor: {
        const int axis = v % 4;
        const double sign = v < 4 ? 1 : -1; // opening from the middle, or closing towards it
        fill([&](int, int, double fx, double fy, double, double) {
            const double cx = fx - 0.5, cy = fy - 0.5;
            const double d[] = {std::abs(cx), std::abs(cy), std::abs(cx + cy), std::abs(cx - cy)};
            return sign * d[axis];
        });
        break;
    }
    case RowIris: {
        const int shape = v % IrisShapes;
        const double sign = (v / IrisShapes) % 2 == 0 ? 1 : -1;
        soft = v >= 2 * IrisShapes;
        fill([&](int, int, double fx, double fy, double px, double py) {
            const double ax = std::abs(px), ay = std::abs(py);
            double d = 0;
            switch (shape) {
            case 0:
                d = std::sqrt(px * px + py * py);
                break;
            case 1:
                d = ax + ay;
                break;
            case 2:
                d = std::max(std::abs(fx - 0.5), std::abs(fy - 0.5));
                break;
            case 3:
                d = std::max(ax, ay);
                break;
            case 4:
                d = std::min(ax, ay);
                break;
            default: {
                // Five points: cos(5 (θ + 90°)) = -sin 5θ, a polynomial in sin θ (no arc tangent).
                const double r = std::sqrt(px * px + py * py), sn = r > 0 ? py / r : 0;
                const double s3 = sn * sn * sn;
                d = r * (1 - 0.35 * (16 * s3 * sn * sn - 20 * s3 + 5 * sn));
                break;
            }
            }
            return sign * d;
        });
        break;
    }
    case RowBlinds: {
        const bool horizontal = v % 2 == 0;
        const int count = BlindCounts[(v / 2) % 4];
        const bool alternate = v >= 8;
        fill([&](int, int, double fx, double fy, double, double) {
            const double s = (horizontal ? fy : fx) * count;
            const int slat = std::min(count - 1, int(s));
            const double f = s - slat;
            return alternate && slat % 2 ? 1 - f : f;
        });
        break;
    }
    case RowChecker: {
        const double cell = shortSide / CheckerCells[v / 4];
        const int dx = Directions[size_t(v % 4)][0], dy = Directions[size_t(v % 4)][1];
        fill([&](int x, int y, double, double, double, double) {
            const int cx = int(x / cell), cy = int(y / cell);
            const double ix = x / cell - cx, iy = y / cell - cy;
            const double along = dx > 0 ? ix : dx < 0 ? 1 - ix : dy > 0 ? iy : 1 - iy;
            // The second set of cells starts while the first is half way.
            return ((cx + cy) % 2) * 0.5 + along;
        });
        break;
    }
    case RowBlocks: {
        const int size = v < 6 ? BlockSizes[v] : StripSizes[v % 6];
        const int shape = v / 6; // squares, rows, columns
        const int bw = shape == 1 ? w : size, bh = shape == 2 ? h : size;
        const int cols = (w + bw - 1) / bw, rows = (h + bh - 1) / bh;
        cellFill(cols, rows, bw, bh, RandomRanks(cols * rows, 7919u * uint32_t(v + 1)));
        break;
    }
    case RowClock:
    case RowSoftClock: {
        // Half way, a single hand and a pair of hands sweeping both ways have each covered a half
        // plane. Their starts are turned from the axes (by 15, 30 and 60 degrees) so that no two of
        // them, and none of them and a straight wipe, show the same half plane then.
        const double start = (v % 4) * Pi / 2 + (v < 4 ? Pi / 12 : v < 8 ? Pi / 6 : Pi / 3);
        if (v < 8) {
            const double sign = v < 4 ? 1 : -1;
            fill([&](int, int, double, double, double px, double py) {
                return Frac(sign * (angle(px, py) - start) / (2 * Pi));
            });
        } else if (v < 12) {
            const int blades = v < 10 ? 2 : 4;
            const double sign = v % 2 ? -1 : 1;
            fill([&](int, int, double, double, double px, double py) {
                return Frac(sign * blades * angle(px, py) / (2 * Pi));
            });
        } else {
            // Sweeping both ways from the start until the hands meet opposite it.
            fill([&](int, int, double, double, double px, double py) {
                return std::abs(std::remainder(angle(px, py) - start, 2 * Pi));
            });
        }
        break;
    }
    case RowSpiral: {
        const bool clockwise = v % 2 == 0;
        const bool inward = (v / 2) % 2 == 1;
        if (v < 12) {
            const int turns = 1 + v / 4;
            const double reach = std::hypot(w / 2.0, h / 2.0);
            fill([&](int, int, double, double, double px, double py) {
                const double a = Frac((clockwise ? 1 : -1) * angle(px, py) / (2 * Pi));
                const double s = std::floor(std::sqrt(px * px + py * py) / reach * turns - a) + a;
                return inward ? -s : s;
            });
        } else {
            const double cell = shortSide / SpiralCells[(v - 12) / 4];
            const int cols = std::max(1, int(std::ceil(w / cell))),
                      rows = std::max(1, int(std::ceil(h / cell)));
            std::vector<int> rank = SpiralRanks(cols, rows);
            const int last = cols * rows - 1;
            std::vector<int> order(rank.size());
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) {
                    const int r = rank[size_t(y) * cols + (clockwise ? x : cols - 1 - x)];
                    order[size_t(y) * cols + x] = inward ? r : last - r;
                }
            cellFill(cols, rows, cell, cell, order);
        }
        break;
    }
    default:
        break;
    }

    family_ = soft ? TFamily::SoftMask : TFamily::Mask;
    if (value.empty())
        value.assign(1, 0.0f);
    // The grid's values spread over 0..65535, then every pixel takes its grid point's.
    const auto [lo, hi] = std::minmax_element(value.begin(), value.end());
    const double low = *lo, range = std::max(1e-9, double(*hi) - low);
    const float scale = float(65535.0 / range), offset = float(low);
    std::vector<uint16_t> grid(value.size());
    for (size_t i = 0; i < value.size(); ++i)
        grid[i] = uint16_t(std::clamp((value[i] - offset) * scale + 0.5f, 0.0f, 65535.0f));
    const int gw = (w + step - 1) / step;
    order_.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint16_t* from = &grid[size_t(y / step) * gw];
        uint16_t* row = &order_[size_t(y) * w];
        if (step == 1) {
            std::memcpy(row, from, size_t(w) * sizeof(uint16_t));
            continue;
        }
        for (int x = 0; x < w; ++x)
            row[x] = from[x / step];
    }
}

void TTransition::Render(const QImage& from, const QImage& to, double t, QImage& out) const
{
    t = std::clamp(t, 0.0, 1.0);
    if (out.size() != size_ || out.format() != from.format())
        out = QImage(size_, from.format());
    if (from.size() != size_ || to.size() != size_ || from.depth() != 32 || to.depth() != 32) {
        out = t < 0.5 ? from : to;
        return;
    }
    const int w = size_.width(), h = size_.height();
    auto rows = [&](auto&& perRow) {
        for (int y = 0; y < h; ++y)
            perRow(y, reinterpret_cast<const uint32_t*>(from.constScanLine(y)),
                   reinterpret_cast<const uint32_t*>(to.constScanLine(y)),
                   reinterpret_cast<uint32_t*>(out.scanLine(y)));
    };
    switch (family_) {
    case TFamily::Dissolve: {
        const uint32_t alpha = uint32_t(std::lround(t * 256));
        rows([&](int, const uint32_t* f, const uint32_t* g, uint32_t* o) { DissolveRow(f, g, o, w, alpha); });
        break;
    }
    case TFamily::Mask: {
        const uint32_t threshold = uint32_t(t * 65536.0);
        rows([&](int y, const uint32_t* f, const uint32_t* g, uint32_t* o) {
            MaskRow(f, g, &order_[size_t(y) * w], o, w, threshold);
        });
        break;
    }
    case TFamily::SoftMask: {
        const int32_t threshold = int32_t(t * (65536 + SoftBand));
        rows([&](int y, const uint32_t* f, const uint32_t* g, uint32_t* o) {
            SoftMaskRow(f, g, &order_[size_t(y) * w], o, w, threshold, SoftShift);
        });
        break;
    }
    case TFamily::Slide:
    case TFamily::Push:
    case TFamily::Uncover: {
        const int sx = int(std::lround(t * w)) * dx_, sy = int(std::lround(t * h)) * dy_;
        const int ox = dx_ * w, oy = dy_ * h; // one whole picture along the motion
        if (family_ == TFamily::Slide) {
            Blit(from, out, 0, 0);
            Blit(to, out, sx - ox, sy - oy);
        } else if (family_ == TFamily::Uncover) {
            Blit(to, out, 0, 0);
            Blit(from, out, sx, sy);
        } else {
            // A diagonal push leaves two corners that neither picture covers.
            if (dx_ && dy_)
                out.fill(Qt::black);
            Blit(from, out, sx, sy);
            Blit(to, out, sx - ox, sy - oy);
        }
        break;
    }
    }
}
