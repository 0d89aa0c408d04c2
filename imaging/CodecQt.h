// Reader of the remaining formats files: Qt's image plug-ins (GIF, BMP, icons, cursors, Targa, PNM, WBMP).
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadQtFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
