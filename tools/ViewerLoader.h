// Decodes the viewer's images off the window thread: a reduced picture for the first screen (a
// JPEG decoded at the DCT scale that still covers the screen), then the whole image. Only the newest
// request's results arrive; older ones are dropped, and their whole decode is not started.
#pragma once

#include "core/NewestOnlyPool.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

class TViewerLoader : public QObject
{
    Q_OBJECT

public:
    explicit TViewerLoader(QObject* parent = nullptr);
    // Waits for the decodes in hand; their results are dropped.
    ~TViewerLoader() override;

    // Starts decoding path for a screen of the given size.
    void Load(const QString& path, QSize screen);
    // Drops every result still to come.
    void Cancel();

signals:
    // The first screen. fullSize is the whole image's size as shown (after its Exif orientation);
    // when the picture already is the whole image, FullReady does not follow.
    void PreviewReady(const QString& path, const QImage& picture, QSize fullSize);
    void FullReady(const QString& path, const QImage& picture);
    void Failed(const QString& path, const QString& reason);

private:
    // Runs on a worker: the two decodes of one request.
    void Decode(quint64 generation, const QString& path, QSize screen);

    TNewestOnlyPool pool_;
};
