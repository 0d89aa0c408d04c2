// Office-style hints: a bold title, notes below it and a help line, on a gradient, shown instead of the
// plain tool tip for every widget that was given a title or notes. One hint object serves the whole
// application and carries the colours and the help line.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

class TAdvOfficeHint : public QObject
{
    Q_OBJECT

public:
    explicit TAdvOfficeHint(QObject* parent = nullptr);
    ~TAdvOfficeHint() override;

    QColor HintColor{0xDD, 0xEC, 0xFE};
    QColor HintColorTo{0x81, 0xA9, 0xE2};
    QColor TextColor{Qt::black};
    // The line under every hint ("Press F1 for more help."); none when empty.
    QString HelpLine;

    // A widget's office hint. A widget without one shows its plain tool tip.
    static void SetHint(QWidget* w, const QString& title, const QString& notes);
    static QString HintTitle(const QWidget* w);
    static QString HintNotes(const QWidget* w);

    // The popup while a hint is shown, else none.
    QFrame* Popup() const;
    void ShowHint(QWidget* w, const QPoint& globalPos);
    void HideHint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* popup_ = nullptr;
    QLabel* label_ = nullptr;
};
