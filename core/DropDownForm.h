// A borderless pop-up that drops down at a point of the screen like a combo box's list: it rolls open,
// takes the keyboard, runs its own event loop until it is dismissed (Esc, a click outside, Close,
// the application losing the focus, the program quitting), and can be resized at the edges away
// from the drop point.
#pragma once

#include <QRect>
#include <QWidget>
#include <vector>

class QEventLoop;

enum class TDropDownPosition
{
    ddpBelow = 0,
    ddpAbove = 1,
};

// The resize areas of the hit test; None leaves the mouse to the form's controls.
enum class TDropDownHit
{
    None,
    Right,
    Bottom,
    BottomRight,
    Top,
    TopRight,
};

struct TDropDownPlacement
{
    QPoint TopLeft;
    TDropDownPosition Position = TDropDownPosition::ddpBelow;
};

// Where a form of size lies when dropped at at: below the point, or above it when it would reach past
// the work area's bottom (clamped to the bottom when even that does not fit).
TDropDownPlacement DropDownPlace(QPoint at, QSize size, const QRect& workArea);

// The resize area under the screen point p of a form with the screen rectangle form.
TDropDownHit DropDownHitTest(QPoint p, const QRect& form, TDropDownPosition position);

// The roll-down's steps: the height of the form's lower part shown at its top edge after each step.
// Never more than height, so the last step shows the whole form.
std::vector<int> RollDownPlan(int height, int resolution);

class TfmDropDown : public QWidget
{
    Q_OBJECT

public:
    explicit TfmDropDown(QWidget* owner = nullptr);
    ~TfmDropDown() override;

    int AnimationResolution() const { return animationResolution_; }
    // Values below 1 become 1.
    void SetAnimationResolution(int value);
    TDropDownPosition DropDownPosition() const { return position_; }
    // Kept for the callers that ask for it; the window system's compositor draws pop-up shadows.
    bool DropShadow() const { return dropShadow_; }
    void SetDropShadow(bool value) { dropShadow_ = value; }
    int RollDownSpeed() const { return rollDownSpeed_; }
    void SetRollDownSpeed(int value) { rollDownSpeed_ = value; }
    bool Sizable() const { return sizable_; }
    void SetSizable(bool value) { sizable_ = value; }

    // Shows the form with its top left corner at x, y (above the point near the work area's bottom)
    // and returns once it is closed. A width or height below 0 keeps the form's size. Throws
    // std::logic_error without a parent form.
    void DropDown(QWidget* parentForm, int x, int y, int width, int height);
    // Ends the drop-down's loop; the form hides.
    void CloseUp();
    bool IsDroppedDown() const { return loop_ != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RollDown();
    void RunLoop();
    TDropDownHit HitAt(QPoint global) const;

    int animationResolution_ = 16;
    TDropDownPosition position_ = TDropDownPosition::ddpBelow;
    bool dropShadow_ = false;
    int rollDownSpeed_ = 10;
    bool sizable_ = true;

    QEventLoop* loop_ = nullptr;
    bool closeRequested_ = false;
    // A drag that resizes the form: the area, where it started and the form's rectangle then.
    TDropDownHit resizing_ = TDropDownHit::None;
    QPoint resizeStart_;
    QRect resizeFrom_;
};
