#include "imaging/LoadProgress.h"

#include <algorithm>
#include <cmath>

void TLoadProgress::Begin()
{
    clock_.start();
    last_ = -1;
    shown_ = false;
}

void TLoadProgress::Report(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // Codecs report per row or per strip: only a new percentage is worth a signal.
    if (!clock_.isValid() || percent <= last_ || clock_.elapsed() < ShowAfterMs)
        return;
    last_ = percent;
    shown_ = true;
    emit Progress(percent);
}

void TLoadProgress::ReportFraction(double done, double total)
{
    if (total > 0)
        Report(int(std::floor(100.0 * std::clamp(done / total, 0.0, 1.0))));
}

void TLoadProgress::End()
{
    clock_.invalidate();
    if (shown_)
        emit FinishWork();
    shown_ = false;
}
