// The image view of the viewer and its navigator: shows one picture zoomed over a soft-shadow
// background, fits it, zooms with the mouse (click, select a rectangle, wheel), pans with the middle
// button, turns it by quarter turns for display, and plays a transition from the picture shown
// before. A navigator view attached to a main view shows the whole picture with the main view's
// visible part as a rectangle that can be dragged.
#pragma once

#include "widgets/Transitions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <future>
#include <memory>

class QTimer;

class TImageView : public QWidget
{
    Q_OBJECT

public:
    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // The whole picture; the zoom is kept relative to it.
    void SetPicture(const QImage& image);
    // A reduced picture standing for an image of fullSize, shown until SetPicture brings the whole one.
    void SetPreview(const QImage& preview, QSize fullSize);
    // The whole picture once it replaces a preview of the same image: zoom and position stay.
    void UpgradePicture(const QImage& image);
    void Clear();
    // The picture at its best resolution so far (the preview until the whole one arrives).
    const QImage& Picture() const { return image_; }
    // Size of the whole image in its pixels, as turned for display.
    QSize ImageSize() const { return fullSize_; }

    // Zoom in percent of the image's pixels; 0 or less is ignored.
    double Zoom() const { return zoom_; }
    void SetZoom(double percent);
    // Zooms so that the whole picture fits (never enlarging it).
    void Fit();
    // While on, the view fits the picture on every resize and new picture.
    bool AutoFit() const { return autoFit_; }
    void SetAutoFit(bool on);
    // The part of the image shown, in image pixels.
    QRectF VisibleImageRect() const;
    void CentreOn(QPointF imagePoint);

    // Display only: a quarter turn of the picture.
    void Rotate(bool clockwise);

    // Mouse zooming (click, select rectangle, wheel) and panning; off, a left click emits Clicked.
    bool MouseInteraction() const { return interaction_; }
    void SetMouseInteraction(bool on);

    // Transitions: capture what is shown now, change the picture, then run from the capture to it.
    // Given the kind to come, its per-pixel order is built on a worker meanwhile.
    void PrepareTransition(int kind = 0);
    void RunTransition(int kind, int milliseconds);
    bool InTransition() const { return transition_ != nullptr; }
    // Ends a running transition at its last frame (emits TransitionStopped).
    void FinishTransition();

    // The view rendered as it is painted, without a transition.
    QImage RenderFrame() const;

    // Navigator mode: this view fits main's picture and shows main's visible part; dragging it moves
    // main. None detaches.
    void AttachTo(TImageView* main);
    TImageView* Attached() const { return main_; }
    // The navigator's ideal size: main's picture fitted into box.
    QSize IdealSize(QSize box) const;

    static QColor BackgroundColor();

signals:
    // Zoom, position or picture changed.
    void ViewChanged();
    void TransitionStopped();
    // A left click while mouse interaction is off.
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    // Where the image lies on the widget at the present zoom and centre.
    QRectF ImageRect() const;
    void PaintPicture(QPainter& painter) const;
    void PaintNavigator(QPainter& painter) const;
    void ClampCentre();
    void Changed();
    void TransitionTick();
    void ZoomAt(double percent, QPointF widgetPoint);
    QPointF ToImage(QPointF widgetPoint) const;

    QImage image_;   // best resolution so far, turned for display
    QImage preview_; // reduced copy for drawing at small zooms
    QSize fullSize_;
    int turns_ = 0; // quarter turns clockwise since the picture was set
    double zoom_ = 100;
    QPointF centre_; // image point at the middle of the view
    bool autoFit_ = false;
    bool interaction_ = true;

    // Mouse state.
    Qt::MouseButton pressed_ = Qt::NoButton;
    QPoint pressPos_, lastPos_;
    bool selecting_ = false;

    // Transition state.
    QImage start_, end_, frame_;
    std::unique_ptr<TTransition> transition_;
    std::future<std::unique_ptr<TTransition>> preparing_;
    int preparingKind_ = 0;
    QSize preparingSize_;
    QTimer* transitionTimer_ = nullptr;
    QElapsedTimer clock_;
    int duration_ = 0;

    QPointer<TImageView> main_;
    QMetaObject::Connection mainChanged_;
    // The navigator's fitted picture, remade when main's picture changes.
    mutable QImage navPicture_;
    mutable qint64 navKey_ = 0;
};
