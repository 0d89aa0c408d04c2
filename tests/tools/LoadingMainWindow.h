// A stand-in main window for the tools that walk the selected files: it loads each file into the
// data module as the main window does for a JPEG, notes the batch's failures, and presses Cancel
// at a chosen step.
#pragma once

#include "FakeMainWindow.h"
#include "core/BatchProgress.h"
#include "core/qmDm.h"

namespace testsupport {

class TLoadingMainWindow : public TFakeMainWindow
{
public:
    TLoadingMainWindow()
    {
        // Cancel is pressed while the file with number CancelAt (from 1) is in hand.
        QObject::connect(&BatchProgress(), &TBatchProgress::Stepping, [this] {
            if (++steps_ == CancelAt)
                BatchProgress().Cancel();
        });
        QObject::connect(
            &BatchProgress(), &TBatchProgress::FileFailed,
            [this](const QString& path, const QString& reason) { Errors.append(path + ": " + reason); });
    }
    bool LoadFile(const QString& path) override
    {
        Loaded.append(path);
        return DM->ImageMain.ReadParamsFromFile(path);
    }

    QStringList Loaded;
    QStringList Errors;
    int CancelAt = 0;

private:
    int steps_ = 0;
};

} // namespace testsupport
