/*
 * Tests for the About box: shown in German from the scanned language folder, its label carries the
 * name and a three-part version that the executable's file version starts with, and both Ok and
 * Esc close it and reset the AboutBox global.
 */
#include "core/ExeInfo.h"
#include "base/MultiLang.h"
#include "ui/qmAbout.h"
#include "core/qmDm.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(About, ShowsNameAndThreePartVersionInTheLanguage)
{
    TMultiLangObj lang;
    lang.ScanFolder(QCoreApplication::applicationDirPath() + "/Languages/");
    lang.SelectLanguage("German");
    // The language object lives on this stack frame, so the global is cleared right after the box
    // is shown.
    LangObj = &lang;
    std::unique_ptr<TfmAbout> box(TfmParent::Create<TfmAbout>());
    box->show();
    LangObj = nullptr;

    const QString text = box->Label1->text();
    EXPECT_TRUE(QRegularExpression(R"(^Quillon Rozo \d+\.\d+\.\d+\n\n$)").match(text).hasMatch())
        << text.toStdString();
    // mid(13) drops "Quillon Rozo " (13 characters), leaving e.g. "1.2.3" once the trailing
    // newlines are trimmed.
    EXPECT_TRUE(TExeInfo::FileVersion().startsWith(text.mid(13).trimmed()));
    EXPECT_EQ(box->windowTitle(), "Über Quillon");
    EXPECT_EQ(box->BtnOk->text(), "OK");
    EXPECT_EQ(box->size(), QSize(520, 248));
}

TEST(About, OkAndEscCloseTheBoxAndClearTheGlobal)
{
    for (const bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "Ok");
        // Queued before ShowAboutBox, so it runs inside the box's event loop while AboutBox is
        // set.
        QTimer::singleShot(0, [esc] {
            ASSERT_TRUE(AboutBox);
            if (esc)
                QTest::keyClick(AboutBox, Qt::Key_Escape);
            else
                AboutBox->BtnOk->click();
        });
        ShowAboutBox(nullptr);
        EXPECT_EQ(AboutBox, nullptr);
    }
}
