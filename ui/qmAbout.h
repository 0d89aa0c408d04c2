// The about box: the program's name and version.
#pragma once

#include "core/ParentForm.h"

class QFrame;
class QLabel;
class QPushButton;
class TAdvGlowButton;

class TfmAbout : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmAbout(QWidget* owner = nullptr);

    void ApplyLanguage() override;

    QFrame* AdvPanel1;
    TAdvGlowButton* AdvGlowButton1;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BtnOk;

protected:
    void showEvent(QShowEvent* event) override;
    void FormShow();
};

// The about box while the main window shows it; none otherwise.
extern TfmAbout* AboutBox;

// Shows a new about box modally over owner and frees it when it closes.
void ShowAboutBox(QWidget* owner);
