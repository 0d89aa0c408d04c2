// Where a window stored by a previous run comes back when the screens have changed since.
#pragma once

#include <QList>
#include <QRect>

// The stored client area moved (and shrunk where it is larger than the screen) so that its title
// bar, titleHeight pixels above it, and a part of it wide enough to take hold of lie on one of
// screens: the screen holding most of it, or the nearest one when it is on none. A place that
// already meets this stays as it is, also when the window hangs partly off the screen.
QRect PlaceOnScreens(const QRect& stored, const QList<QRect>& screens, int titleHeight);
