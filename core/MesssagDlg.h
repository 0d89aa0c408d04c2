// The program's own message box: a kind (icon and caption), a text, a row of buttons and optionally
// a "do not show again" check box.
#pragma once

#include "core/ParentForm.h"

#include <QList>
#include <cstdint>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

// Message kinds.
enum : int
{
    MsgKindWarning = 0,
    MsgKindError = 1,
    MsgKindInformation = 2,
    MsgKindConfirmation = 3,
    MsgKindNone = 4, // no icon, caption left as it is
};

// Button sets: buttons are made, left to right, in the order of these bits.
using TMsgDlgButtons = uint16_t;
enum : TMsgDlgButtons
{
    MsgBtnYes = 1,
    MsgBtnNo = 2,
    MsgBtnOk = 4,
    MsgBtnCancel = 8,
    MsgBtnAbort = 16,
    MsgBtnRetry = 32,
    MsgBtnIgnore = 64,
    MsgBtnAll = 128,
    MsgBtnNoToAll = 256,
    MsgBtnYesToAll = 512,
    MsgBtnHelp = 1024,
};

// Results: the pressed button's; Esc or the window's close button give MsgResultCancel.
enum : int
{
    MsgResultNone = 0,
    MsgResultOk = 1,
    MsgResultCancel = 2,
    MsgResultAbort = 3,
    MsgResultRetry = 4,
    MsgResultIgnore = 5,
    MsgResultYes = 6,
    MsgResultNo = 7,
    MsgResultAll = 8,
    MsgResultNoToAll = 9,
    MsgResultYesToAll = 10,
};

class TfmDlg : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmDlg(QWidget* owner = nullptr);

    QFrame* plMain;
    QLabel* Label1;         // the message text
    QLabel* AdvGlowButton1; // the 48 x 48 icon
    QFrame* plCheck;        // hidden unless the check box is wanted
    QCheckBox* cbDlg;
    // The buttons of SetButtons in creation order, which is also their order from left to right.
    QList<QPushButton*> Buttons;

    // Icon, caption and the check box's caption.
    void SetKind(int kind);
    // Makes and places the buttons; the form widens when the row does not fit.
    void SetButtons(TMsgDlgButtons buttons);
    // Sets the message and lets the text's label (and the box) grow downwards when the text needs
    // more lines than the label's design height holds.
    void SetText(const QString& text);
    // The texts come from SetKind and SetButtons.
    void ApplyLanguage() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceControls();
};

// The height of the box's client area as ShowMsgDlg makes it; ShowMsgDlgCheck adds plCheck's height.
inline constexpr int MsgDlgClientHeight = 120;

// Shows the message box modally and frees it. Result: the pressed button's, or MsgResultCancel
// after Esc.
int ShowMsgDlg(const QString& text, int kind, TMsgDlgButtons buttons);
// The same with the check box; isTicked gets its state when the box closed, also after Esc.
int ShowMsgDlgCheck(const QString& text, int kind, TMsgDlgButtons buttons, bool& isTicked);
