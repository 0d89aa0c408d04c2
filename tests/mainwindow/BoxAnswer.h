// Answers the message boxes of a test by the caption of a button and keeps what they showed.
#pragma once

#include "core/MesssagDlg.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <utility>

namespace mainform_test {

struct TSeenBox
{
    int Count = 0;
    QString Text;
    QString Caption;
};

// The button of box captioned caption ('&' left out); none when it has no such button.
inline QPushButton* ButtonCaptioned(const TfmDlg& box, const QString& caption)
{
    for (QPushButton* button : box.Buttons)
        if (button->text().remove(u'&') == caption)
            return button;
    return nullptr;
}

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
        if (QPushButton* button = caption.isEmpty() ? nullptr : ButtonCaptioned(*dlg, caption))
            return button->click();
        static_cast<QDialog*>(dlg)->reject();
    });
    poll->start(5);
}

// Answers every message box of ours while it lives and keeps the texts: with the button choose
// picks (none given: the first), or Esc when there is none.
class TEveryBox : public QObject
{
public:
    using TChoice = std::function<QPushButton*(const TfmDlg& box)>;

    explicit TEveryBox(QObject* owner = nullptr, TChoice choose = {})
        : QObject(owner), choose_(std::move(choose))
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Texts.append(box->Label1->text());
            if (Seen)
                Seen();
            QPushButton* button = choose_ ? choose_(*box) : box->Buttons.value(0);
            if (button)
                button->click();
            else
                static_cast<QDialog*>(box)->reject();
        });
        poll_.start(5);
    }

    QStringList Texts;
    // Looks at the window while a box is up, before it is answered.
    std::function<void()> Seen;

private:
    TChoice choose_;
    QTimer poll_;
};

} // namespace mainform_test
