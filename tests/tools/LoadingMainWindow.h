// A stand-in main window for the tools that walk the selected files: it loads each file into the
// data module as the main window does for a JPEG, notes the batch's failures, and presses Cancel
// at a chosen step. With it, a fixture that gives those tools a data module and the four panels.
#pragma once

#include "FakeMainWindow.h"
#include "TestSupport.h"
#include "core/BatchProgress.h"
#include "core/qmDm.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"

#include <gtest/gtest.h>
#include <memory>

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

// A data module of its own, this stand-in as the main window and the four panels on its current
// image, all put back after each test.
class TToolPanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dm_ = std::make_unique<TDM>(nullptr, QString());
        savedDm_ = DM;
        DM = dm_.get();
        savedMain_ = MainWindow;
        MainWindow = &main_;
        info_.reset(TFrParent::Create<TFrMain>());
        exif_.reset(TFrParent::Create<TfrExif>(nullptr, &DM->ImageMain));
        iptc_.reset(TFrParent::Create<TfrIPTC>(nullptr, &DM->ImageMain));
        makerNotes_.reset(
            TFrParent::Create<TFrMakerNotes>(nullptr, &DM->ImageMain.Params, DM->MetaReader.get()));
    }

    void TearDown() override
    {
        makerNotes_.reset();
        iptc_.reset();
        exif_.reset();
        info_.reset();
        MainWindow = savedMain_;
        DM = savedDm_;
        dm_.reset();
    }

    static QString CurrentName() { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME); }

    TempDir dir_;
    std::unique_ptr<TDM> dm_;
    TDM* savedDm_ = nullptr;
    TMainWindowIntf* savedMain_ = nullptr;
    TLoadingMainWindow main_;
    std::unique_ptr<TFrMain> info_;
    std::unique_ptr<TfrExif> exif_;
    std::unique_ptr<TfrIPTC> iptc_;
    std::unique_ptr<TFrMakerNotes> makerNotes_;
};

} // namespace testsupport
