// Answers the next message box of a test by the caption of a button and keeps what it showed.
#pragma once

#include "core/MesssagDlg.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace mainform_test {

struct TSeenBox
{
    int Count = 0;
    QString Text;
    QString Caption;
};

// Polls for the next message box; presses the button captioned caption on a message box of ours
// (none matching: Esc) and accepts a QMessageBox. Other modal windows, such as the wait form of a
// batch, are left alone.
inline void AnswerNextBox(QObject* owner, const QString& caption, TSeenBox& seen)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, [poll, caption, &seen] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dlg = qobject_cast<TfmDlg*>(modal);
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!dlg && !message)
            return;
        poll->stop();
        poll->deleteLater();
        ++seen.Count;
        seen.Caption = modal->windowTitle();
        if (message) {
            seen.Text = message->text();
            return message->accept();
        }
        seen.Text = dlg->Label1->text();
        for (QPushButton* button : dlg->Buttons)
            if (!caption.isEmpty() && button->text().remove(u'&') == caption)
                return button->click();
        static_cast<QDialog*>(dlg)->reject();
    });
    poll->start(5);
}

} // namespace mainform_test
