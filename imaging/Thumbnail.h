// A small picture of an image file for views that have no cached thumbnail of it.
#pragma once

#include <QImage>
#include <QString>

// The image of path scaled to fit maxWidth x maxHeight, aspect kept and without padding, so that
// measuring it (the histogram) sees only the picture; decoded at a reduced scale where the format
// allows. Null when the file cannot be read.
QImage MakeThumbnail(const QString& path, int maxWidth, int maxHeight);
