// The office colour styles that the ribbon, navigation bar, status bar, panels and menus are drawn in.
// Each widget takes the colours of one style; the main window's colour scheme picks the style per
// widget.
#pragma once

#include <QColor>
#include <QObject>
#include <initializer_list>

enum class TOfficeStyle
{
    Office2007Luna,
    Office2007Obsidian,
    Office2007Silver,
    Office2003Blue,
    Office2003Olive,
    Office2003Silver,
    Office2003Classic,
    OfficeXP,
    WindowsXP,
};

// The colours of a glow button in its states, each a vertical gradient from the first colour to the
// second. A gadget: the colour scheme (core/Design) holds one and reads its colours by name.
struct TGlowButtonAppearance
{
    Q_GADGET
    Q_PROPERTY(QColor Color MEMBER Color)
    Q_PROPERTY(QColor ColorTo MEMBER ColorTo)
    Q_PROPERTY(QColor ColorHot MEMBER ColorHot)
    Q_PROPERTY(QColor ColorHotTo MEMBER ColorHotTo)
    Q_PROPERTY(QColor ColorDown MEMBER ColorDown)
    Q_PROPERTY(QColor ColorDownTo MEMBER ColorDownTo)
    Q_PROPERTY(QColor BorderColor MEMBER BorderColor)
    Q_PROPERTY(QColor TextColor MEMBER TextColor)
    Q_PROPERTY(QColor TextColorHot MEMBER TextColorHot)

public:
    QColor Color, ColorTo;
    QColor ColorHot, ColorHotTo;
    QColor ColorDown, ColorDownTo;
    QColor BorderColor;
    QColor TextColor;
    QColor TextColorHot; // the text while hot, down or checked; TextColor when not set
};

struct TOfficeColors
{
    // Background of bars and panels, top to bottom.
    QColor Color, ColorTo;
    // Items under the mouse and selected tabs.
    QColor HotColor, HotColorTo;
    // Pressed and checked items.
    QColor DownColor, DownColorTo;
    // Frames around bars, panels and floating windows.
    QColor BorderColor;
    // Caption strips (toolbar captions, panel headers) and their text.
    QColor CaptionColor, CaptionColorTo;
    QColor CaptionTextColor;
    QColor TextColor;
    // The ribbon's page area.
    QColor PageColor, PageColorTo;
    TGlowButtonAppearance Glow;
};

TOfficeColors OfficeColors(TOfficeStyle style);

// "#rrggbb" of a colour, for style sheets.
QString CssColor(const QColor& c);

// Text is read on its background from this contrast ratio on (the usual rule for normal text).
inline constexpr double MinTextContrast = 4.5;
// The contrast ratio of two colours, 1 (same) to 21 (black on white), from their relative luminance.
double Contrast(const QColor& a, const QColor& b);
// text when it reaches MinTextContrast on every background; else black or white, whichever is read
// better.
QColor ReadableOn(const QColor& text, std::initializer_list<QColor> backgrounds);
