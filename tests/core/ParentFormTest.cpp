/*
 * Checks the registry of live windows. `TfmParent::Create` and `TFrParent::Create` append each new
 * form or frame to `ThreadSync->FormList`, and destroying the window takes it out again.
 * `ApplyLanguageToRegistered` calls `ApplyLanguage` on every listed form and frame. The fixture
 * creates the global `ThreadSync` before each test and collects the texts sent to
 * `ShowFormListMessage` in `messages`. `TearDown` restores the handler and deletes `ThreadSync`.
 */
#include "core/ParentForm.h"

#include "GuiTestApp.h"
#include "core/ParentFrame.h"
#include "core/ThreadSyncObj.h"

#include <QPointer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CountingForm : public TfmParent
{
public:
    using TfmParent::TfmParent;
    int Captioned = 0;
    // Runs inside ApplyLanguage, so a test can act on other windows in the middle of a recaption
    // pass.
    std::function<void()> OnCaption;
    void ApplyLanguage() override
    {
        ++Captioned;
        if (OnCaption)
            OnCaption();
    }
};

class CountingFrame : public TFrParent
{
public:
    using TFrParent::TFrParent;
    int Captioned = 0;
    void ApplyLanguage() override { ++Captioned; }
};

class ParentFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GUI_APP();
        ThreadSync = new TThreadSync;
        saved_ = ShowFormListMessage;
        ShowFormListMessage = [this](const QString& text) { messages.append(text); };
    }
    void TearDown() override
    {
        ShowFormListMessage = saved_;
        delete ThreadSync;
        ThreadSync = nullptr;
    }

    QStringList messages;

private:
    std::function<void(const QString&)> saved_;
};

} // namespace

TEST_F(ParentFormTest, FormListHoldsTheLiveFormsAndFramesInCreationOrder)
{
    auto* first = TfmParent::Create<CountingForm>();
    auto* frame = TFrParent::Create<CountingFrame>();
    auto* second = TfmParent::Create<CountingForm>();
    EXPECT_EQ(ThreadSync->FormList, (QList<QWidget*>{first, frame, second}));

    // Deleting a window removes only its own entry and leaves the others in creation order.
    delete first;
    EXPECT_EQ(ThreadSync->FormList, (QList<QWidget*>{frame, second}));
    delete frame;
    EXPECT_EQ(ThreadSync->FormList, (QList<QWidget*>{second}));
    delete second;
    EXPECT_TRUE(ThreadSync->FormList.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ParentFormTest, FrameInsideAFormLeavesTheListWithIt)
{
    auto* form = TfmParent::Create<CountingForm>();
    TFrParent::Create<CountingFrame>(form);
    EXPECT_EQ(ThreadSync->FormList.size(), 2);
    // The frame is a child of the form, so deleting the form destroys the frame and drops both
    // entries.
    delete form;
    EXPECT_TRUE(ThreadSync->FormList.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ParentFormTest, MissingEntryIsReportedAfterTheDestructorHasRun)
{
    for (bool isFrame : {false, true}) {
        SCOPED_TRACE(isFrame ? "frame" : "form");
        messages.clear();
        std::unique_ptr<QWidget> w;
        if (isFrame)
            w.reset(TFrParent::Create<CountingFrame>());
        else
            w.reset(TfmParent::Create<CountingForm>());
        // With its entry already gone, the destructor cannot find the window in the list. The
        // report is posted as an event and appears only once events are processed.
        ThreadSync->FormList.removeOne(w.get());

        w.reset();
        EXPECT_TRUE(messages.isEmpty()) << "a box shown from inside the destructor";
        QCoreApplication::processEvents();
        EXPECT_EQ(messages, QStringList{"formlist Index = -1"});
    }
}

TEST_F(ParentFormTest, WindowsMadeBeforeTheLockObjectAreNotListed)
{
    // With no ThreadSync, creating and destroying a window neither registers it nor reports
    // anything.
    delete ThreadSync;
    ThreadSync = nullptr;
    auto* form = TfmParent::Create<CountingForm>();
    delete form;
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ParentFormTest, RecaptionPassReachesEveryRegisteredFormAndFrameOnce)
{
    auto form = std::unique_ptr<CountingForm>(TfmParent::Create<CountingForm>());
    auto frame = std::unique_ptr<CountingFrame>(TFrParent::Create<CountingFrame>());
    // The quick-search box registers itself but is no base form: it is skipped.
    QWidget plain;
    // The plain widget is in the list but is neither a form nor a frame, so the pass skips it.
    // `late`, created after it, is still reached.
    ThreadSync->FormList.append(&plain);
    auto late = std::unique_ptr<CountingForm>(TfmParent::Create<CountingForm>());

    ApplyLanguageToRegistered();
    EXPECT_EQ(form->Captioned, 1);
    EXPECT_EQ(frame->Captioned, 1);
    EXPECT_EQ(late->Captioned, 1);
    // The entry is removed before `plain` is destroyed at the end of the test, so the list never
    // holds a pointer to a dead widget.
    ThreadSync->FormList.removeOne(&plain);
}

TEST_F(ParentFormTest, RecaptionPassSurvivesAWindowThatClosesAnother)
{
    auto* closer = TfmParent::Create<CountingForm>();
    QPointer<CountingFrame> victim = TFrParent::Create<CountingFrame>();
    // The closer's recaption deletes the frame part-way through the pass. The QPointer goes null,
    // and the frame's destructor takes its entry out of the list.
    closer->OnCaption = [&] { delete victim.data(); };

    ApplyLanguageToRegistered();
    EXPECT_EQ(closer->Captioned, 1);
    EXPECT_TRUE(victim.isNull());
    EXPECT_EQ(ThreadSync->FormList, (QList<QWidget*>{closer}));
    delete closer;
}
