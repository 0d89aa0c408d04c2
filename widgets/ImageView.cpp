/*
 * Shows one picture at a zoom given in percent, around a centre point held in full-picture pixels.
 * ImageRect turns these into the picture's place in the widget, and every change goes through
 * Changed, which clamps the centre, repaints and emits ViewChanged. A reduced preview stands in
 * for the picture while the full one is awaited (UpgradePicture swaps it in), and whenever the
 * picture is drawn no larger than the preview. Mouse buttons, the wheel and drag-selection zoom
 * and pan. PrepareTransition with RunTransition animates from the old frame to the new one through
 * a TTransition on a precise timer. A view given another with AttachTo becomes its navigator: it
 * draws that view's picture whole, frames the visible part, and centres the other view where
 * clicked or dragged.
 */
#include "widgets/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr double ClickZoomStep = 1.5;
constexpr double WheelZoomStep = 1.25;
constexpr double MinZoom = 0.5;   // percent
constexpr double MaxZoom = 3200;  // percent
constexpr int DragThreshold = 4;  // pixels before a press becomes a selection
constexpr int FrameInterval = 15; // milliseconds: a little over 60 frames per second
// Number of one-pixel-offset layers in the shadow under the picture.
constexpr int ShadowDepth = 6;

// A magnifier with a plus or a minus, hot spot at the lens's centre.
QCursor ZoomCursor(bool in)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each shape is drawn twice, wide white then narrow black, so the black lines keep a white rim
    // on both dark and light pictures.
    for (const auto& [colour, width] :
         {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 2.0}}) {
        painter.setPen(QPen(colour, width));
        painter.drawEllipse(QPointF(12, 12), 8, 8);
        painter.drawLine(QPointF(18, 18), QPointF(28, 28));
        painter.drawLine(QPointF(8, 12), QPointF(16, 12));
        if (in)
            painter.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    painter.end();
    return QCursor(picture, 12, 12);
}

} // namespace

TImageView::TImageView(QWidget* parent) : QWidget(parent)
{
    // Every paint path fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    transitionTimer_ = new QTimer(this);
    // A precise timer keeps transition frames evenly spaced.
    transitionTimer_->setTimerType(Qt::PreciseTimer);
    transitionTimer_->setInterval(FrameInterval);
    connect(transitionTimer_, &QTimer::timeout, this, &TImageView::TransitionTick);
}

TImageView::~TImageView() = default;

QColor TImageView::BackgroundColor()
{
    return QColor(218, 234, 253);
}

void TImageView::SetPicture(const QImage& image)
{
    image_ = image;
    // Any earlier preview is dropped; from now on, only the full picture is drawn.
    preview_ = QImage();
    fullSize_ = image.size();
    turns_ = 0;
    // A new picture starts unturned and centred.
    centre_ = QPointF(fullSize_.width() / 2.0, fullSize_.height() / 2.0);
    if (autoFit_)
        Fit();
    else
        Changed();
}

void TImageView::SetPreview(const QImage& preview, QSize fullSize)
{
    image_ = preview;
    preview_ = preview;
    // fullSize_ is the size of the full picture, so zoom stays in full-picture pixels. At 100%, an
    // 800 × 600 preview of a 4000 × 3000 picture is drawn 4000 wide, scaled up until
    // UpgradePicture arrives. An empty fullSize means the preview is treated as the whole picture.
    fullSize_ = fullSize.isEmpty() ? preview.size() : fullSize;
    turns_ = 0;
    centre_ = QPointF(fullSize_.width() / 2.0, fullSize_.height() / 2.0);
    if (autoFit_)
        Fit();
    else
        Changed();
}

void TImageView::UpgradePicture(const QImage& image)
{
    // Quarter turns made while the preview was shown apply to the whole picture as well.
    const QImage turned = turns_ ? image.transformed(QTransform().rotate(90 * turns_)) : image;
    // For example, a 4000 × 3000 picture turned once while previewed becomes 3000 × 4000 and
    // matches fullSize_, so it is swapped in keeping zoom and centre. A size that still differs
    // resets the view through SetPicture.
    if (turned.size() != fullSize_) {
        SetPicture(turned);
        return;
    }
    // preview_ is kept, so small drawings can still use it.
    image_ = turned;
    update();
    emit ViewChanged();
}

void TImageView::Clear()
{
    image_ = QImage();
    preview_ = QImage();
    fullSize_ = QSize();
    Changed();
}

void TImageView::SetZoom(double percent)
{
    // Zero and negative values are ignored; others are held to 0.5..3200%.
    if (percent <= 0)
        return;
    zoom_ = std::clamp(percent, MinZoom, MaxZoom);
    ClampCentre();
    Changed();
}

void TImageView::Fit()
{
    if (fullSize_.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Fit never enlarges past 100%. An 800 × 600 view shows 4000 × 3000 at min(0.2, 0.2, 1) = 20%,
    // and 400 × 300 at 100%.
    const double fit =
        std::min({double(width()) / fullSize_.width(), double(height()) / fullSize_.height(), 1.0});
    zoom_ = fit * 100;
    centre_ = QPointF(fullSize_.width() / 2.0, fullSize_.height() / 2.0);
    Changed();
}

void TImageView::SetAutoFit(bool on)
{
    autoFit_ = on;
    if (on)
        Fit();
}

QRectF TImageView::ImageRect() const
{
    const double z = zoom_ / 100;
    const double w = fullSize_.width() * z, h = fullSize_.height() * z;
    // On an axis where the scaled picture fits, it is centred; otherwise centre_ is put at the
    // widget's middle. For an 800-wide view and a 4000-wide picture at 50% with centre x 2000,
    // left = 400 − 1000 = −600. Positions are rounded to whole pixels.
    const double left = w <= width() ? (width() - w) / 2 : width() / 2.0 - centre_.x() * z;
    const double top = h <= height() ? (height() - h) / 2 : height() / 2.0 - centre_.y() * z;
    return QRectF(std::round(left), std::round(top), w, h);
}

QRectF TImageView::VisibleImageRect() const
{
    if (fullSize_.isEmpty())
        return {};
    const double z = zoom_ / 100;
    const QRectF shown = ImageRect().intersected(QRectF(rect()));
    const QRectF r = ImageRect();
    // Maps the on-screen part back to picture pixels. In the example above, widget x 0..800
    // becomes picture x 1200..2800.
    return QRectF((shown.left() - r.left()) / z, (shown.top() - r.top()) / z, shown.width() / z,
                  shown.height() / z);
}

void TImageView::CentreOn(QPointF imagePoint)
{
    centre_ = imagePoint;
    ClampCentre();
    Changed();
}

void TImageView::ClampCentre()
{
    const double z = zoom_ / 100;
    const double halfW = width() / 2.0 / z, halfH = height() / 2.0 / z;
    const double w = fullSize_.width(), h = fullSize_.height();
    // The centre stays at least half a view from each edge, so an enlarged picture never shows
    // empty margin. For an 800-wide view at 50%, halfW is 800, so on a 4000-wide picture x is held
    // to 800..3200. An axis that fits is simply centred.
    centre_.setX(w * z <= width() ? w / 2 : std::clamp(centre_.x(), halfW, w - halfW));
    centre_.setY(h * z <= height() ? h / 2 : std::clamp(centre_.y(), halfH, h - halfH));
}

void TImageView::Changed()
{
    ClampCentre();
    update();
    emit ViewChanged();
}

void TImageView::Rotate(bool clockwise)
{
    if (image_.isNull())
        return;
    const QTransform turn = QTransform().rotate(clockwise ? 90 : -90);
    // An equal cacheKey means the preview is the very image shown, as right after SetPreview. It
    // is turned once and shared again, not turned twice.
    const bool sharedPreview = preview_.cacheKey() == image_.cacheKey();
    image_ = image_.transformed(turn);
    preview_ = preview_.isNull() ? QImage() : sharedPreview ? image_ : preview_.transformed(turn);
    fullSize_.transpose();
    // A counter-clockwise turn counts as three clockwise ones, keeping turns_ in 0..3 for
    // UpgradePicture.
    turns_ = (turns_ + (clockwise ? 1 : 3)) % 4;
    // The centre moves with the picture: clockwise maps (x, y) to (old height − y, x). Centre
    // (1000, 500) on a 4000 × 3000 picture becomes (2500, 1000) on the 3000 × 4000 result.
    centre_ = clockwise ? QPointF(fullSize_.width() - centre_.y(), centre_.x())
                        : QPointF(centre_.y(), fullSize_.height() - centre_.x());
    if (autoFit_)
        Fit();
    else
        Changed();
}

void TImageView::SetMouseInteraction(bool on)
{
    interaction_ = on;
    // With interaction off, the view neither zooms nor pans; a left release emits Clicked instead.
    if (!on)
        unsetCursor();
}

void TImageView::PaintPicture(QPainter& painter) const
{
    painter.fillRect(rect(), BackgroundColor());
    if (image_.isNull() || fullSize_.isEmpty())
        return;
    const QRectF r = ImageRect();
    // The soft shadow: layers of fading grey below and right of the picture.
    painter.setPen(Qt::NoPen);
    // Layers are drawn farthest first, with alpha rising from 10 at 6 pixels out to 40 at 1 pixel,
    // so the shadow darkens towards the picture, which is then drawn over it.
    for (int i = ShadowDepth; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 10 + 6 * (ShadowDepth - i)));
        painter.drawRect(r.translated(i, i));
    }
    const QRectF shown = r.intersected(QRectF(rect()));
    if (shown.isEmpty())
        return;
    const double z = zoom_ / 100;
    // The reduced copy suffices while the picture is drawn no larger than it.
    const bool usePreview = !preview_.isNull() && preview_.width() >= fullSize_.width() * z * 0.99;
    const QImage& source = usePreview ? preview_ : image_;
    const double s = double(source.width()) / fullSize_.width();
    // Widget coordinates are turned into picture pixels by dividing by z, then into source pixels
    // by multiplying by s, the source's share of the full width.
    const QRectF from((shown.left() - r.left()) / z * s, (shown.top() - r.top()) / z * s,
                      shown.width() / z * s, shown.height() / z * s);
    // With the full picture (s = 1), smoothing is off only at 100%, where pixels map one to one.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(z * s - 1) > 1e-9);
    painter.drawImage(shown, source, from);
}

void TImageView::PaintNavigator(QPainter& painter) const
{
    painter.fillRect(rect(), BackgroundColor());
    // The main view's preview, when it has one, suffices for a thumbnail.
    const QImage& picture = main_->preview_.isNull() ? main_->image_ : main_->preview_;
    if (picture.isNull() || main_->fullSize_.isEmpty())
        return;
    const QSize fitted = main_->fullSize_.scaled(size(), Qt::KeepAspectRatio);
    // The cached thumbnail is rebuilt when this key differs, as after a new picture in the main
    // view or a resize of the navigator.
    const qint64 key = picture.cacheKey() ^ (qint64(fitted.width()) << 40) ^ (qint64(fitted.height()) << 52);
    if (navKey_ != key || navPicture_.isNull()) {
        navPicture_ = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        navKey_ = key;
    }
    const QPoint at((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
    painter.drawImage(at, navPicture_);
    const double s = double(fitted.width()) / main_->fullSize_.width();
    const QRectF visible = main_->VisibleImageRect();
    // Scales the main view's visible area in picture pixels down to the thumbnail and offsets it
    // by the thumbnail's position.
    const QRectF frame(at.x() + visible.left() * s, at.y() + visible.top() * s, visible.width() * s,
                       visible.height() * s);
    painter.setBrush(Qt::NoBrush);
    // A white line under a red one keeps the frame visible on any picture.
    painter.setPen(QPen(Qt::white, 3));
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(Qt::red, 1));
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
}

void TImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (main_) {
        PaintNavigator(painter);
        return;
    }
    // While a transition runs, the blended frame is shown as it is. After a size change, normal
    // painting resumes.
    if (transition_ && frame_.size() == size()) {
        painter.drawImage(0, 0, frame_);
        return;
    }
    PaintPicture(painter);
    if (selecting_) {
        painter.setBrush(QColor(51, 153, 255, 40));
        painter.setPen(QPen(QColor(51, 153, 255), 1, Qt::DashLine));
        // Dashed translucent rectangle from the press point to the mouse during a drag-selection.
        painter.drawRect(QRect(pressPos_, lastPos_).normalized());
    }
}

QImage TImageView::RenderFrame() const
{
    // At least 1 × 1, so even a widget with no size gives a paintable image.
    QImage frame(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&frame);
    PaintPicture(painter);
    return frame;
}

void TImageView::resizeEvent(QResizeEvent*)
{
    // Frames rendered at the old size no longer fit, so a running transition ends at once.
    FinishTransition();
    if (autoFit_)
        Fit();
    else
        Changed();
}

QPointF TImageView::ToImage(QPointF widgetPoint) const
{
    const QRectF r = ImageRect();
    const double z = zoom_ / 100;
    // The inverse of ImageRect's placement, giving full-picture pixels.
    return QPointF((widgetPoint.x() - r.left()) / z, (widgetPoint.y() - r.top()) / z);
}

void TImageView::ZoomAt(double percent, QPointF widgetPoint)
{
    if (fullSize_.isEmpty())
        return;
    // The image point under the mouse stays under it.
    const QPointF anchor = ToImage(widgetPoint);
    zoom_ = std::clamp(percent, MinZoom, MaxZoom);
    const double z = zoom_ / 100;
    // Sets the centre so the anchor lands back under the mouse. At 200%, in an 800 × 600 view, a
    // click at (200, 300) puts the centre 100 picture pixels right of the anchor. Near the edges,
    // the clamp in Changed can shift it.
    centre_ = anchor + QPointF((width() / 2.0 - widgetPoint.x()) / z, (height() / 2.0 - widgetPoint.y()) / z);
    Changed();
}

void TImageView::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button();
    pressPos_ = lastPos_ = event->position().toPoint();
    if (main_) {
        // In a navigator, a press already centres the main view where pressed.
        mouseMoveEvent(event);
        return;
    }
    if (!interaction_)
        return;
    // Any press on an interactive view ends auto-fitting, so later resizes keep the chosen zoom.
    autoFit_ = false;
    if (pressed_ == Qt::LeftButton)
        setCursor(ZoomCursor(true));
    else if (pressed_ == Qt::RightButton)
        setCursor(ZoomCursor(false));
    else if (pressed_ == Qt::MiddleButton)
        setCursor(Qt::ClosedHandCursor);
}

void TImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (main_) {
        if (pressed_ != Qt::LeftButton || main_->fullSize_.isEmpty())
            return;
        const QSize fitted = main_->fullSize_.scaled(size(), Qt::KeepAspectRatio);
        const QPoint at((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
        const double s = double(fitted.width()) / main_->fullSize_.width();
        // The navigator point is scaled back to main-picture pixels. A 4000 × 3000 picture in a
        // 200 × 150 navigator gives s = 0.05, so a click at (100, 75) centres the main view on
        // (2000, 1500).
        main_->CentreOn(QPointF((pos.x() - at.x()) / s, (pos.y() - at.y()) / s));
        return;
    }
    if (!interaction_)
        return;
    if (pressed_ == Qt::MiddleButton) {
        const double z = zoom_ / 100;
        // The picture follows the hand: dragging 100 pixels right at 200% moves the centre 50
        // picture pixels left.
        centre_ -= QPointF((pos - lastPos_)) / z;
        lastPos_ = pos;
        Changed();
    } else if (pressed_ == Qt::LeftButton) {
        lastPos_ = pos;
        // A left press turns into a selection only after moving more than 4 pixels (Manhattan
        // distance); smaller moves remain a click.
        if ((pos - pressPos_).manhattanLength() > DragThreshold)
            selecting_ = true;
        if (selecting_)
            update();
    }
}

void TImageView::mouseReleaseEvent(QMouseEvent* event)
{
    // The button is read from the press, not the release, and pressed_ is reset before any early
    // return.
    const Qt::MouseButton button = pressed_;
    pressed_ = Qt::NoButton;
    if (main_)
        return;
    if (!interaction_) {
        if (event->button() == Qt::LeftButton)
            emit Clicked();
        return;
    }
    unsetCursor();
    const QPointF pos = event->position();
    if (button == Qt::LeftButton && selecting_) {
        selecting_ = false;
        const QRect chosen = QRect(pressPos_, pos.toPoint()).normalized();
        if (chosen.width() > 0 && chosen.height() > 0) {
            const QPointF a = ToImage(chosen.topLeft()), b = ToImage(chosen.bottomRight());
            // The selection is zoomed to fill the view along its tighter axis. In an 800 × 600
            // view, a choice spanning 200 × 100 picture pixels gives min(4, 6) → 400%. The 1e-9
            // floor avoids dividing by zero.
            const double fit =
                std::min(width() / std::max(1e-9, b.x() - a.x()), height() / std::max(1e-9, b.y() - a.y()));
            zoom_ = std::clamp(fit * 100, MinZoom, MaxZoom);
            centre_ = (a + b) / 2;
            Changed();
        } else {
            update();
        }
    } else if (button == Qt::LeftButton) {
        // A left click zooms in by 1.5 around the click point; a right click zooms out by the same
        // factor.
        ZoomAt(zoom_ * ClickZoomStep, pos);
    } else if (button == Qt::RightButton) {
        ZoomAt(zoom_ / ClickZoomStep, pos);
    }
}

void TImageView::wheelEvent(QWheelEvent* event)
{
    if (!interaction_ || main_ || event->angleDelta().y() == 0)
        return;
    autoFit_ = false;
    // One notch is 120 units and zooms by 1.25. Two notches down give 1 / 1.5625 = 64% of the
    // zoom. Finer wheels give fractional powers.
    const double notches = event->angleDelta().y() / 120.0;
    ZoomAt(zoom_ * std::pow(WheelZoomStep, notches), event->position());
}

void TImageView::enterEvent(QEnterEvent*)
{
    if (main_)
        return;
    // Entering gives the view keyboard focus and ends auto-fitting.
    setFocus();
    autoFit_ = false;
}

// Call before the view changes: it captures the start frame, either the running transition's
// current frame (or its end frame if the size changed) or a fresh rendering. Then change the
// picture and call RunTransition, which renders the end frame. A positive kind also starts
// building the TTransition for the current size on another thread.
void TImageView::PrepareTransition(int kind)
{
    if (kind > 0) {
        preparingKind_ = kind;
        preparingSize_ = size();
        preparing_ = std::async(std::launch::async, [kind, frame = size()] {
            return std::make_unique<TTransition>(kind, frame);
        });
    }
    if (transition_) {
        start_ = frame_.size() == size() ? frame_ : end_;
        transitionTimer_->stop();
        transition_.reset();
    } else {
        start_ = RenderFrame();
    }
}

void TImageView::RunTransition(int kind, int milliseconds)
{
    // After a resize, or with no time given, no animation runs: the start frame is dropped and
    // TransitionStopped is emitted at once.
    if (start_.size() != size() || milliseconds <= 0) {
        start_ = QImage();
        update();
        emit TransitionStopped();
        return;
    }
    end_ = RenderFrame();
    // get() waits for the background build if it is still running. Its result is used only for the
    // same kind and size; otherwise a TTransition is built here.
    std::unique_ptr<TTransition> prepared = preparing_.valid() ? preparing_.get() : nullptr;
    transition_ = prepared && preparingKind_ == kind && preparingSize_ == size()
                      ? std::move(prepared)
                      : std::make_unique<TTransition>(kind, size());
    frame_ = start_;
    duration_ = milliseconds;
    clock_.start();
    transitionTimer_->start();
    update();
}

void TImageView::TransitionTick()
{
    if (!transition_)
        return;
    // t is the elapsed fraction: 250 ms into a 500 ms transition gives 0.5.
    const double t = double(clock_.elapsed()) / duration_;
    if (t >= 1) {
        FinishTransition();
        return;
    }
    // Renders the blend of the two frames at t into frame_, which paintEvent shows.
    transition_->Render(start_, end_, t, frame_);
    update();
}

void TImageView::FinishTransition()
{
    if (!transition_)
        return;
    transitionTimer_->stop();
    transition_.reset();
    // The frames are released and the next paint draws the picture normally.
    start_ = end_ = frame_ = QImage();
    update();
    emit TransitionStopped();
}

void TImageView::AttachTo(TImageView* main)
{
    // Drops the link to any previously watched view before switching; passing nullptr makes this a
    // normal view again.
    disconnect(mainChanged_);
    main_ = main;
    navPicture_ = QImage();
    // Every change of the main view repaints the navigator.
    if (main)
        mainChanged_ = connect(main, &TImageView::ViewChanged, this, qOverload<>(&QWidget::update));
    update();
}

QSize TImageView::IdealSize(QSize box) const
{
    const TImageView* source = main_ ? main_.data() : this;
    if (source->fullSize_.isEmpty())
        return box;
    // The picture's shape scaled to fit the box, at least 1 × 1. A navigator uses its main view's
    // picture, and with no picture the box itself is returned.
    return source->fullSize_.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
