// Answers the next modal box of a test: the program's message box by the caption of a button, or
// any other dialog by closing it, and keeps what it showed.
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
    QString Type; // class name of the box
};

// Polls for the next modal box; presses the button captioned caption on a message box of ours
// (empty: Esc), accepts a QMessageBox, and closes any other dialog.
inline void AnswerNextBox(QObject* owner, const QString& caption, TSeenBox& seen)
{
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, [poll, caption, &seen] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        ++seen.Count;
        seen.Caption = box->windowTitle();
        seen.Type = QString::fromLatin1(box->metaObject()->className());
        if (auto* dlg = qobject_cast<TfmDlg*>(box)) {
            seen.Text = dlg->Label1->text();
            for (QPushButton* button : dlg->Buttons)
                if (!caption.isEmpty() && button->text().remove(u'&') == caption)
                    return button->click();
            return box->reject();
        }
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            seen.Text = message->text();
            return message->accept();
        }
        box->reject();
    });
    poll->start(5);
}

} // namespace mainform_test
