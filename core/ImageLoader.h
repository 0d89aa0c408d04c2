// Whole-image loads off the window thread: the current file's record (a TIFF's pixels come with it)
// and the pictures that Copy image and Print image take. Each load reads into an image object of its
// own, which its result hands to the window thread. Only the newest request's result arrives: one
// overtaken by another request, or cancelled, is dropped there.
#pragma once

#include "core/NewestOnlyPool.h"

#include <QObject>
#include <QString>
#include <functional>

class TImageIO;

class TImageLoader : public QObject
{
    Q_OBJECT

public:
    enum class TKind
    {
        Record,  // as the window reads the file it shows (ReadFileRecord)
        Picture, // the whole picture
    };
    // Runs on the window thread with the loaded image and whether the read succeeded (else the image
    // holds why not).
    using TDone = std::function<void(TImageIO& image, bool ok)>;

    explicit TImageLoader(QObject* parent = nullptr);
    // Waits for the loads in hand; their results are dropped.
    ~TImageLoader() override;

    // Starts loading path; the request in hand, if any, is dropped. Its progress shows in the status
    // bar as the current image's.
    void Load(TKind kind, const QString& path, TDone done);
    void Cancel();
    // A request whose result has not arrived yet.
    bool Busy() const { return busy_; }

protected:
    // The read itself, on a worker thread into image, which is the request's own.
    virtual bool Read(TKind kind, const QString& path, TImageIO& image);

private:
    TNewestOnlyPool pool_;
    bool busy_ = false;
};
