// The viewer: the current image large in place of the browser, docked or full screen, with fit and
// 100 %, a zoom slider, display-only quarter turns, a navigator, a slide show with transitions
// through the active list, and deletion of the file shown. It shows the file the data module's
// current image names; the pixels are decoded off the window thread, a reduced picture first.
#pragma once

#include "core/ViewerIntf.h"

#include <QPointer>

class QLabel;
class QSlider;
class QSplitter;
class QTimer;
class QToolButton;
class TImageView;
class TViewerLoader;
class TfmNavigator;

class TfmViewer : public TViewerIntf
{
    Q_OBJECT

public:
    explicit TfmViewer(QWidget* parent = nullptr);
    ~TfmViewer() override;

    // The zoom slider: positions 0..10, 5 is the reference zoom. Position p is the factor 2^(p-5)
    // above 5 and p * 0.2 up to 5; a zoom ratio maps back to the position whose factor it reaches,
    // allowing for floating-point error so that a factor computed from a position maps back to it.
    static constexpr int ZoomSliderMiddle = 5;
    static double ZoomFactorOfPosition(int position);
    static int PositionOfZoomRatio(double ratio);
    // The slide-delay slider's range in seconds; a delay outside it is taken to its nearest end.
    static constexpr int MinSlideSeconds = 4, MaxSlideSeconds = 20;
    static int SlideSecondsOf(int milliseconds);
    static constexpr int TransitionMs = 800;

    // TViewerIntf
    void DockInto(QWidget* window) override;
    void PlaceNavBar(QWidget* navBar) override;
    void ShowCurrentImage(bool first) override;
    void SetSlideShow(bool on) override;
    void StopSlideShow() override;
    bool SlideShowRunning() const override { return slideShow_; }
    void SetSlideDelay(int milliseconds) override;
    void SetUseTransitions(bool on) override { UseTransitions = on; }
    QString CurrentFile() const override { return currentFile_; }
    QImage WholePicture() const override { return wholePicture_; }
    void btnCloseClick() override;
    void btnPrevClick() override;
    void btnNextClick() override;
    void btnRotate90minusClick() override;
    void btnRotateClick() override;
    void ShowNavigator(bool on) override;
    void HideNavigator() override;
    void RestoreNavigator() override;
    bool NavigatorShown() const override { return navigatorShown_; }

    // Asks OnStep for the next (1) or previous (0) image and shows it when the file changed.
    bool Step(int direction);
    void RestartSlideTimer();
    void gbtnBestFitClick();
    void gbtnRealSizeClick();
    void btnFullScreenClick();
    void gbtnRecycleClick();
    void TimerSlideShowTimer();
    void ApplyLanguage();
    // Places the toolbar in the middle of the bottom bar and hides the buttons that do not fit.
    void FormResize();

    // Fields.
    bool BestFit = true;
    double BaseZoom = 1.0;
    int SlideDelayMs = MinSlideSeconds * 1000;
    bool UseTransitions = false;
    int NextTransition = 1;
    bool AskBeforeDelete = true;
    QPointer<QWidget> HomeParent;
    TfmNavigator* Navigator = nullptr;

    // Components, by their design names.
    QSplitter* SpNavPanel = nullptr;
    QWidget *plViewer = nullptr, *plToolBarBottom = nullptr, *plToolBar = nullptr;
    TImageView* ImageView = nullptr;
    QToolButton *gbtnBestFit = nullptr, *gbtnRealSize = nullptr, *btnPrev = nullptr, *btnSlideShow = nullptr,
                *btnNext = nullptr, *btnRotate90minus = nullptr, *btnRotate = nullptr,
                *btnFullScreen = nullptr, *gbtnRecycle = nullptr, *btnNavigator = nullptr,
                *btnClose = nullptr;
    QSlider *TrackBarSize = nullptr, *trackSlide = nullptr;
    // Over the view: why the current file's picture cannot be shown; hidden while a picture shows.
    QLabel* lblRefusal = nullptr;
    QTimer* TimerSlideShow = nullptr;

signals:
    // The picture of the current file is in the view (reduced or whole) and its transition started.
    void ImageShown(const QString& path);

protected:
    // Asks before the file shown is deleted; false keeps it. dontAskAgain: the box's check box.
    virtual bool ConfirmDelete(const QString& text, bool& dontAskAgain);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateToolBar();
    void ConnectControls();
    void TrackBarSizeChange(int position);
    void ImageViewViewChange();
    void ImageViewTransitionStop();
    void trackSlideChange(int position);
    void NavigatorClosed();
    void SetZoomSlider(int position);
    void ShowPicture(const QString& path, const QImage& picture, QSize fullSize);
    // Says over the empty view why path's picture cannot be shown.
    void ShowRefusal(const QString& path, const QString& reason);
    void FinishShow();
    void WholePictureArrived(const QString& path, const QImage& picture);
    void Rotate(bool clockwise);
    // The size the first screen is decoded for.
    QSize ScreenSize() const;

    QString currentFile_;
    // The whole picture of the current file once decoded (or handed over); the viewer's own, never
    // put into the data module's record.
    QImage wholePicture_;
    bool slideShow_ = false;
    bool sliderGuard_ = false;
    bool navigatorShown_ = false;
    // The transition waits for the first screen of the image stepped to.
    bool pendingTransition_ = false;
    bool waitingFirstScreen_ = false;
    QWidget* navBar_ = nullptr;
    TViewerLoader* loader_;
};
