// How far the load of one image has come, for a progress display. The thread that loads reports;
// the signals reach receivers on other threads queued, so a window may listen while a worker loads.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class TLoadProgress : public QObject
{
    Q_OBJECT

public:
    // Loads that end sooner show nothing: a bar that flashes for every small file only distracts.
    static constexpr int DefaultShowAfterMs = 300;
    int ShowAfterMs = DefaultShowAfterMs;

    // Called by the loading thread around one load; Report from the codecs in between.
    void Begin();
    void Report(int percent);
    void End();
    // A fraction done as a percentage, for codecs that count rows, passes or bytes.
    void ReportFraction(double done, double total);

signals:
    // The percentage grew (0..100), once the load has taken ShowAfterMs.
    void Progress(int percent);
    // A load that showed progress ended: the display is to be cleared.
    void FinishWork();

private:
    QElapsedTimer clock_;
    int last_ = -1;
    bool shown_ = false;
};
