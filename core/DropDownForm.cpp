#include "core/DropDownForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <stdexcept>

namespace {

// Rounds a / b (both positive) to the nearest whole number, ties to even.
int RoundedQuotient(int a, int b)
{
    const int q = a / b;
    const int twice = 2 * (a % b);
    if (twice > b || (twice == b && (q & 1)))
        return q + 1;
    return q;
}

// How far from an edge a press still grabs it; the corner of the bottom edges is larger.
constexpr int EdgeGrip = 5;
constexpr int CornerGrip = 10;
// The smallest size a drag leaves the form.
constexpr int MinimumDragSize = 16;

bool Between(int low, int v, int high)
{
    return low < v && v < high;
}

Qt::CursorShape CursorOf(TDropDownHit hit)
{
    switch (hit) {
    case TDropDownHit::Right:
        return Qt::SizeHorCursor;
    case TDropDownHit::Bottom:
    case TDropDownHit::Top:
        return Qt::SizeVerCursor;
    case TDropDownHit::BottomRight:
        return Qt::SizeFDiagCursor;
    case TDropDownHit::TopRight:
        return Qt::SizeBDiagCursor;
    case TDropDownHit::None:
        break;
    }
    return Qt::ArrowCursor;
}

// Esc ends the drop-down even when the control that has the focus would take it. A filter of its own,
// so that descendants' filters on their controls do not see the application's events twice.
class TEscapeWatch : public QObject
{
public:
    explicit TEscapeWatch(QWidget* form) : form_(form) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || (w != form_ && !form_->isAncestorOf(w)))
            return false;
        form_->close();
        return true;
    }

private:
    QWidget* form_;
};

} // namespace

TDropDownPlacement DropDownPlace(QPoint at, QSize size, const QRect& workArea)
{
    const int bottom = workArea.y() + workArea.height();
    TDropDownPlacement place{at, TDropDownPosition::ddpBelow};
    if (at.y() + size.height() > bottom) {
        int top = at.y() - size.height();
        if (top + size.height() > bottom)
            top = bottom - size.height();
        place.TopLeft.setY(top);
        place.Position = TDropDownPosition::ddpAbove;
    }
    return place;
}

TDropDownHit DropDownHitTest(QPoint p, const QRect& form, TDropDownPosition position)
{
    const int right = form.x() + form.width();
    const int top = form.y();
    const int bottom = form.y() + form.height();
    const bool nearRight = Between(right - EdgeGrip, p.x(), right);
    if (position == TDropDownPosition::ddpBelow) {
        if (Between(bottom - CornerGrip, p.y(), bottom) && Between(right - CornerGrip, p.x(), right))
            return TDropDownHit::BottomRight;
        if (Between(bottom - EdgeGrip, p.y(), bottom))
            return TDropDownHit::Bottom;
    } else {
        const bool nearTop = Between(top, p.y(), top + EdgeGrip);
        if (nearTop && nearRight)
            return TDropDownHit::TopRight;
        if (nearTop)
            return TDropDownHit::Top;
    }
    return nearRight ? TDropDownHit::Right : TDropDownHit::None;
}

std::vector<int> RollDownPlan(int height, int resolution)
{
    std::vector<int> plan;
    if (height <= 0)
        return plan;
    resolution = std::max(resolution, 1);
    int slice = RoundedQuotient(height, resolution);
    int steps;
    if (slice < 1) {
        slice = 1;
        steps = height;
    } else {
        steps = RoundedQuotient(height, slice);
    }
    // Rounding can make steps × slice exceed the height: the band never reaches above the form's top.
    for (int i = 1; i <= steps; ++i)
        plan.push_back(std::min(i * slice, height));
    // ... nor stop short of it, or the last rows would appear only when the real window is shown.
    if (plan.back() < height)
        plan.push_back(height);
    return plan;
}

TfmDropDown::TfmDropDown(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmDropDown"));
    resize(394, 188);
    // The click outside that closes the drop-down goes nowhere.
    setAttribute(Qt::WA_NoMouseReplay);
    setMouseTracking(true);
}

TfmDropDown::~TfmDropDown()
{
    if (loop_)
        loop_->quit();
}

void TfmDropDown::SetAnimationResolution(int value)
{
    animationResolution_ = std::max(value, 1);
}

void TfmDropDown::DropDown(QWidget* parentForm, int x, int y, int width, int height)
{
    // The form the drop-down belongs to; a Qt pop-up leaves it looking active by itself.
    if (!parentForm)
        throw std::logic_error("DropDownForm must have a parent form.");
    if (loop_)
        return;
    closeRequested_ = false;
    if (width >= 0)
        resize(width, this->height());
    if (height >= 0)
        resize(this->width(), height);

    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(QPoint(x, y), size());
    // Every drop-down decides anew: one near the bottom must not leave the next one above its point.
    const TDropDownPlacement place = DropDownPlace(QPoint(x, y), size(), work);
    position_ = place.Position;
    move(place.TopLeft);

    const TEscapeWatch escape(this);
    const QMetaObject::Connection deactivation =
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                CloseUp();
        });
    struct Cleanup
    {
        TfmDropDown* form;
        QMetaObject::Connection deactivation;
        ~Cleanup()
        {
            QObject::disconnect(deactivation);
            form->resizing_ = TDropDownHit::None;
            form->hide();
        }
    } cleanup{this, deactivation};

    RollDown();
    if (!closeRequested_)
        RunLoop();
}

void TfmDropDown::RollDown()
{
    const QPixmap shot = grab();
    // The snapshot slides down out of the form's top edge, its lower part first, while the mask
    // uncovers the rows it has reached.
    auto* slide = new QLabel(this);
    slide->setPixmap(shot);
    slide->setGeometry(0, -height(), width(), height());
    slide->show();
    slide->raise();
    setMask(QRegion(0, 0, width(), 1));
    show();
    for (int band : RollDownPlan(height(), animationResolution_)) {
        slide->move(0, band - height());
        setMask(QRegion(0, 0, width(), band));
        repaint();
        if (rollDownSpeed_ > 0)
            QThread::msleep(rollDownSpeed_);
    }
    delete slide;
    clearMask();
    activateWindow();
}

void TfmDropDown::RunLoop()
{
    QEventLoop loop;
    loop_ = &loop;
    // A quit of the program ends this loop and the program's own (QCoreApplication::exit ends every
    // loop of the thread, and a loop started after it returns at once).
    loop.exec();
    loop_ = nullptr;
}

void TfmDropDown::CloseUp()
{
    if (loop_)
        loop_->quit();
    else
        closeRequested_ = true;
}

void TfmDropDown::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        CloseUp();
}

TDropDownHit TfmDropDown::HitAt(QPoint global) const
{
    // A press outside closes the form; only its own edges resize it.
    const QRect form = frameGeometry();
    if (!sizable_ || !form.contains(global))
        return TDropDownHit::None;
    return DropDownHitTest(global, form, position_);
}

void TfmDropDown::mousePressEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton) {
        resizing_ = HitAt(global);
        if (resizing_ != TDropDownHit::None) {
            resizeStart_ = global;
            resizeFrom_ = geometry();
            event->accept();
            return;
        }
    }
    // A press outside closes the pop-up; the platform does not pass it on (WA_NoMouseReplay).
    QWidget::mousePressEvent(event);
}

void TfmDropDown::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (resizing_ == TDropDownHit::None) {
        setCursor(CursorOf(HitAt(global)));
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint d = global - resizeStart_;
    QRect r = resizeFrom_;
    if (resizing_ == TDropDownHit::Right || resizing_ == TDropDownHit::BottomRight ||
        resizing_ == TDropDownHit::TopRight)
        r.setWidth(std::max(MinimumDragSize, resizeFrom_.width() + d.x()));
    if (resizing_ == TDropDownHit::Bottom || resizing_ == TDropDownHit::BottomRight)
        r.setHeight(std::max(MinimumDragSize, resizeFrom_.height() + d.y()));
    if (resizing_ == TDropDownHit::Top || resizing_ == TDropDownHit::TopRight)
        r.setTop(std::min(resizeFrom_.bottom() + 1 - MinimumDragSize, resizeFrom_.top() + d.y()));
    setGeometry(r);
}

void TfmDropDown::mouseReleaseEvent(QMouseEvent* event)
{
    if (resizing_ != TDropDownHit::None && event->button() == Qt::LeftButton) {
        resizing_ = TDropDownHit::None;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
