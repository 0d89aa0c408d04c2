// The box for an exception that reached the message loop.
#include "core/qmProgram.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

TEST(ApplicationError, BoxShowsTheMessageUnderTheApplicationTitle)
{
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        box->accept();
    });
    poll.start(5);
    // A "%s" in the message stays as it is: the message is never a format.
    ShowApplicationError(QStringLiteral("Disk full %s"));
    EXPECT_EQ(text, QStringLiteral("Application error:\r\n\r\nDisk full %s"));
    EXPECT_EQ(caption, QApplication::applicationName());
    EXPECT_EQ(icon, QMessageBox::Information);
}
