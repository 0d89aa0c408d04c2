/*
 * Decodes an image file through TImageIO at a size bounded by the box, then shrinks it only if the
 * decoder's result is still larger.
 */
#include "imaging/Thumbnail.h"

#include "imaging/ImageIO.h"

QImage MakeThumbnail(const QString& path, int maxWidth, int maxHeight)
{
    TImageIO io;
    if (!io.LoadFromFile(path, maxWidth, maxHeight))
        return QImage();
    const QImage& image = io.Bitmap;
    if (image.width() <= maxWidth && image.height() <= maxHeight)
        return image;
    // The result is smooth-scaled to fit inside the box, with no padding.
    return image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
