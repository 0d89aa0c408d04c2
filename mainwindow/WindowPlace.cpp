#include "mainwindow/WindowPlace.h"

#include <algorithm>

namespace {

// Enough of the title bar on the screen to drag the window by.
constexpr int MinVisible = 120;

qint64 OverlapArea(const QRect& a, const QRect& b)
{
    const QRect both = a & b;
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The squared gap between two rectangles; 0 when they touch or overlap.
qint64 GapSquared(const QRect& a, const QRect& b)
{
    const qint64 dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const qint64 dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

// A lower bound wins over an upper one: on a screen too small for both, the title bar stays on it.
int Clamp(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QRect PlaceOnScreens(const QRect& stored, const QList<QRect>& screens, int titleHeight)
{
    if (screens.isEmpty())
        return stored;
    const auto closer = [&](const QRect& a, const QRect& b) {
        const qint64 overlapA = OverlapArea(stored, a);
        const qint64 overlapB = OverlapArea(stored, b);
        if (overlapA != overlapB)
            return overlapA > overlapB;
        return GapSquared(stored, a) < GapSquared(stored, b);
    };
    const QRect screen = *std::min_element(screens.begin(), screens.end(), closer);

    const int width = Clamp(stored.width(), 1, screen.width());
    const int height = Clamp(stored.height(), 1, screen.height());
    const int visibleWidth = std::min(MinVisible, width);
    const int visibleHeight = std::min(MinVisible, height);
    const int left = Clamp(stored.left(), screen.left() - (width - visibleWidth),
                           screen.left() + screen.width() - visibleWidth);
    const int top =
        Clamp(stored.top(), screen.top() + titleHeight, screen.top() + screen.height() - visibleHeight);
    return {left, top, width, height};
}
