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

class TImageLoader final : public QObject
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
    // The read itself, on a worker thread into image, which is the request's own.
    using TRead = std::function<bool(TKind kind, const QString& path, TImageIO& image)>;
    // Runs on the worker after a read that succeeded, on what it read: work on the picture that must
    // not hold the window either (an encoding). Its results travel in what it captured.
    using TAfterRead = std::function<void(const TImageIO& image)>;

    // read: how a file is read (tests hold it); it lives until every read in hand has returned.
    explicit TImageLoader(TRead read = &TImageLoader::Read, QObject* parent = nullptr);
    // Waits for the loads in hand; their results are dropped.
    ~TImageLoader() override;

    static bool Read(TKind kind, const QString& path, TImageIO& image);

    // Starts loading path; the request in hand, if any, is dropped. Its progress shows in the status
    // bar as the current image's.
    void Load(TKind kind, const QString& path, TDone done, TAfterRead after = {});
    void Cancel();
    // A request whose result has not arrived yet.
    bool Busy() const { return busy_; }

private:
    // Declared before the pool: the reads in hand have ended before it goes.
    const TRead read_;
    TNewestOnlyPool pool_;
    bool busy_ = false;
};
