// The scanner's image as a QImage of the window's image object.
#pragma once

#include "platform/Scanner.h"

#include <QImage>

// Line art becomes a one-bit image (white, black), 8-bit samples Grayscale8 or RGB888, 16-bit
// samples Grayscale16 or RGBX64; the resolution goes along as dots per metre. Null for an image of
// another kind or whose rows do not hold its width.
QImage ScanToImage(const platform::TScanImage& scan);
