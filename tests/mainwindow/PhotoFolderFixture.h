// A main window of a test's own class over a folder of photos, with the data module and its
// catalogue.
#pragma once

#include "MainFormFixture.h"
#include "TestSupport.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"
#include "widgets/MetaGridModel.h"
#include "widgets/ThumbListView.h"

#include <QItemSelectionModel>
#include <QTest>
#include <initializer_list>
#include <memory>

namespace mainform_test {

// TWindow derives from TfmMain with a public default constructor and AfterConstruction.
template <class TWindow> class TPhotoFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearSettings();
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        dm_ =
            std::make_unique<TDM>(nullptr, Q(std::filesystem::read_symlink("/proc/self/exe").parent_path()));
        if (!dm_->Connected)
            GTEST_SKIP() << "no catalogue";
        DM = dm_.get();
        std::filesystem::create_directories(photos_);
    }

    void TearDown() override
    {
        window_.reset();
        DM = nullptr;
        dm_.reset();
    }

    // False when the corpus is not available on this machine.
    bool CopyCorpus(std::initializer_list<const char*> names, const std::filesystem::path& folder)
    {
        for (const char* name : names)
            if (testsupport::CopyCorpusFile(name, folder).empty())
                return false;
        return true;
    }

    // Shows a new window over the photo folder once its list holds rows items.
    void OpenWindow(int rows)
    {
        window_.reset();
        window_.reset(MakeWindow<TWindow>());
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Q(photos_)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return List().model()->rowCount() == rows; }, 10000));
    }

    // Selects every item of the folder list; the panels follow on the next turns of the event loop.
    void SelectAll()
    {
        ActionOf(*window_, "ActSelectAll")->trigger();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Types value into the Exif panel's row of field, as the user does.
    void TypeExif(const QString& field, const QString& value)
    {
        TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
        const int row = exif->FindRow(field);
        ASSERT_GE(row, 0) << field.toStdString();
        ASSERT_TRUE(exif->setData(exif->index(row, 1), value, Qt::EditRole));
    }

    TThumbListView& List() const { return *BrowserOf(*window_)->LVEx; }
    QString Path(const char* name) const { return Q(photos_ / name); }
    // The file whose record the panels show.
    QString Current() const { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME); }

    // Selects exactly paths in list, the first one becoming the current item.
    void Select(TThumbListView& list, const QStringList& paths)
    {
        QItemSelectionModel* selection = list.selectionModel();
        selection->clearSelection();
        for (const QString& path : paths) {
            for (int row = 0; row < list.model()->rowCount(); ++row) {
                const QModelIndex index = list.model()->index(row, 0);
                if (index.data(TBrowserModel::PathRole).toString() != path)
                    continue;
                if (path == paths.first())
                    selection->setCurrentIndex(index, QItemSelectionModel::SelectCurrent);
                else
                    selection->select(index, QItemSelectionModel::Select);
            }
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(WaitLoaded(*window_));
    }

    testsupport::TempDir dir_;
    std::filesystem::path photos_ = dir_ / "photos";
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TWindow> window_;
};

} // namespace mainform_test
