#include "widgets/OfficeStyles.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

struct TStyleRow
{
    TOfficeStyle Style;
    // 0xRRGGBB: colour, to, hot, hot to, down, down to, border, caption, caption to, caption text,
    // text, page, page to.
    std::array<uint32_t, 13> Rgb;
};

// Close to the look of the office suites these styles are named after; caption colours are dark
// enough for their white text to be read (contrast 4.5:1 at least).
constexpr std::array<TStyleRow, 9> StyleRows{{
    {TOfficeStyle::Office2007Luna,
     {0xE3EFFF, 0xAFD2FF, 0xFFF4CC, 0xFFD36B, 0xFFD08E, 0xFFB84C, 0x6593CF, 0xC2D9F7, 0xA8C8F0, 0x15428B,
      0x15428B, 0xDBE6F4, 0xC7D8ED}},
    {TOfficeStyle::Office2007Obsidian,
     {0x5E5E5E, 0x373737, 0xFFF4CC, 0xFFD36B, 0xFFD08E, 0xFFB84C, 0x202020, 0x6B6B6B, 0x4A4A4A, 0xF0F0FF,
      0xFFFFFF, 0x535353, 0x3C3C3C}},
    {TOfficeStyle::Office2007Silver,
     {0xF8F8F8, 0xD4D4D8, 0xFFF4CC, 0xFFD36B, 0xFFD08E, 0xFFB84C, 0x8B8B8B, 0xE0E0E4, 0xC6C6CC, 0x3B3B3B,
      0x262626, 0xEEEEF0, 0xDCDCE0}},
    {TOfficeStyle::Office2003Blue,
     {0xDDECFE, 0x81A9E2, 0xFFF4CC, 0xFFD36B, 0xFED384, 0xFB8C3C, 0x3B619C, 0x4A75B4, 0x3C6CC2, 0xFFFFFF,
      0x000000, 0xC3DAF9, 0x9EBEF5}},
    {TOfficeStyle::Office2003Olive,
     {0xF4F7DE, 0xB7C691, 0xFFF4CC, 0xFFD36B, 0xFED384, 0xFB8C3C, 0x60804A, 0x707958, 0x6B7A4F, 0xFFFFFF,
      0x000000, 0xDDE3BE, 0xC9D3A5}},
    {TOfficeStyle::Office2003Silver,
     {0xF3F3F7, 0x99989B, 0xFFF4CC, 0xFFD36B, 0xFED384, 0xFB8C3C, 0x6E6D8F, 0x73737C, 0x747287, 0xFFFFFF,
      0x000000, 0xE1E2EC, 0xC4C3D4}},
    {TOfficeStyle::Office2003Classic,
     {0xF5F4F2, 0xD6D3CE, 0xB6BDD2, 0xB6BDD2, 0x8592B5, 0x8592B5, 0x808080, 0xD6D3CE, 0xBDBAB5, 0x000000,
      0x000000, 0xECE9E4, 0xDEDBD6}},
    {TOfficeStyle::OfficeXP,
     {0xF9F8F7, 0xD6D3CE, 0xC1D2EE, 0xC1D2EE, 0x98B5E2, 0x98B5E2, 0x316AC5, 0xD6D3CE, 0xC4C1BB, 0x000000,
      0x000000, 0xF0EEEA, 0xE2DFDA}},
    {TOfficeStyle::WindowsXP,
     {0xFCFCFE, 0xECE9D8, 0xFFF0CF, 0xF9B544, 0xE3E2DB, 0xCDCAC3, 0x7F9DB9, 0x0A246A, 0x61778D, 0xFFFFFF,
      0x000000, 0xF1EFE2, 0xE3E0D0}},
}};

QColor Rgb(uint32_t v)
{
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

double RelativeLuminance(const QColor& c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double Contrast(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& text, std::initializer_list<QColor> backgrounds)
{
    const auto worst = [&](const QColor& colour) {
        double lowest = 21;
        for (const QColor& background : backgrounds)
            lowest = std::min(lowest, Contrast(colour, background));
        return lowest;
    };
    if (worst(text) >= MinTextContrast)
        return text;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return worst(black) >= worst(white) ? black : white;
}

TOfficeColors OfficeColors(TOfficeStyle style)
{
    const TStyleRow* row = &StyleRows.front();
    for (const TStyleRow& r : StyleRows) {
        if (r.Style == style)
            row = &r;
    }
    const auto& v = row->Rgb;
    TOfficeColors c;
    c.Color = Rgb(v[0]);
    c.ColorTo = Rgb(v[1]);
    c.HotColor = Rgb(v[2]);
    c.HotColorTo = Rgb(v[3]);
    c.DownColor = Rgb(v[4]);
    c.DownColorTo = Rgb(v[5]);
    c.BorderColor = Rgb(v[6]);
    c.CaptionColor = Rgb(v[7]);
    c.CaptionColorTo = Rgb(v[8]);
    c.CaptionTextColor = Rgb(v[9]);
    c.TextColor = Rgb(v[10]);
    c.PageColor = Rgb(v[11]);
    c.PageColorTo = Rgb(v[12]);
    // A resting glow button sits on the bar it belongs to; hot and down light it up.
    c.Glow = {c.PageColor, c.PageColorTo, c.HotColor,    c.HotColorTo,
              c.DownColor, c.DownColorTo, c.BorderColor, c.TextColor};
    // Light text of a dark scheme is not read on the pale hot and down colours.
    c.Glow.TextColorHot = ReadableOn(c.TextColor, {c.HotColor, c.HotColorTo, c.DownColor, c.DownColorTo});
    return c;
}

QString CssColor(const QColor& c)
{
    return c.name(QColor::HexRgb);
}
