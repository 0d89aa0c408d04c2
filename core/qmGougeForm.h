// The wait form of the batch loops: a borderless, slightly translucent window with a caption, a
// progress bar and a Cancel button that the loop polls between files.
#pragma once

#include "core/ParentForm.h"

#include <QProgressBar>

class QFrame;
class QLabel;
class QPushButton;
class TThreadSync;

// A progress bar drawn in 20 blocks whose colour turns at 70 % and again at 90 %.
class TGougeBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;
    static constexpr int Steps = 20;
    // The colour of the filled blocks at a percentage.
    static QColor LevelColor(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TfmGouge : public TfmParent
{
    Q_OBJECT

public:
    // owner: the main window, over which the form is window-modal while it shows.
    explicit TfmGouge(QWidget* owner = nullptr);
    ~TfmGouge() override;

    QFrame* Bevel1;
    QFrame* AdvPanel1;
    QLabel* lbCaption;
    TGougeBar* GaugeProgress;
    QPushButton* BtnCancel;
    // Set by Cancel; the loop reads it between files and closes the form itself.
    bool Cancelled = false;

    void ApplyLanguage() override;

signals:
    // Cancel was pressed (or Esc, or the window system asked to close the form).
    void CancelRequested();

protected:
    // FormShow: busy cursor, ThreadSync's lock, the texts.
    void showEvent(QShowEvent* event) override;
    // FormClose: what FormShow took is given back; the form then frees itself.
    void closeEvent(QCloseEvent* event) override;
    // Esc presses Cancel.
    void reject() override;

private:
    void BtnCancelClick();
    void TakeBusyState();
    void ReleaseBusyState();

    bool cursorSet_ = false;
    // The lock object whose lock this form holds; none while it holds none.
    TThreadSync* lockedSync_ = nullptr;
};
