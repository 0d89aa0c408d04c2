/*
 * Shows the main window's current picture in a docked or full-screen viewer, with a bottom toolbar
 * for zoom, stepping, slide show, rotation, deletion and a navigator window. ShowCurrentImage
 * takes the file, or a bitmap already decoded, from DM and hands the file to a TViewerLoader. The
 * loader's preview, full and failure signals reach ShowPicture, WholePictureArrived and
 * ShowRefusal only when they name currentFile_; a preview or failure also counts only until the
 * first picture is on screen. FinishShow then runs any pending transition and resets the zoom
 * slider, whose positions are factors of BaseZoom, the zoom the picture had when it was shown or
 * refit. Stepping, deleting, closing and the pending-edits check go out through signals whose
 * receivers fill in the answers.
 */
#include "tools/qmViewer.h"

#include "base/qmIniRegistry.h"
#include "core/BusyCursor.h"
#include "core/Design.h"
#include "core/MesssagDlg.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "core/qmUtils.h"
#include "tools/ViewerLoader.h"
#include "tools/qmNavigator.h"
#include "widgets/ImageView.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Side of each toolbar button, in pixels.
constexpr int ButtonSide = 30;
// Height of the bottom bar that holds the toolbar, the delay slider and the navigator and close
// buttons.
constexpr int BottomBarHeight = 37;
// Fixed size of the toolbar; FormResize only moves it, and the offsets in CreateToolBar fit inside
// it.
constexpr QSize ToolBarSize(502, 34);
// Width of the splitter handle; PlaceNavBar also subtracts it when it sizes the picture side.
constexpr int NavPanelHandle = 4;
// Highest zoom slider position; positions are clamped to 0..ZoomSliderMax.
constexpr int ZoomSliderMax = 10;
// Square size the navigator is shrunk to while it is hidden.
constexpr int HiddenNavigatorSide = 150;
// Ratios this close under a slider factor still count as reaching it.
constexpr double ZoomTolerance = 1e-9;

// The pictures drawn by PaintedIcon.
enum class TIcon
{
    Fit,
    RealSize,
    RotateLeft,
    RotateRight,
    Navigator,
};

// The few pictures the style has no standard icon for.
QIcon PaintedIcon(TIcon kind)
{
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 60, 100), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    case TIcon::Fit:
        painter.drawRect(QRectF(3, 5, 18, 14));
        painter.drawLine(QPointF(7, 9), QPointF(10, 12));
        painter.drawLine(QPointF(17, 15), QPointF(14, 12));
        break;
    case TIcon::RealSize: {
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    case TIcon::RotateLeft:
    case TIcon::RotateRight: {
        const bool right = kind == TIcon::RotateRight;
        QPainterPath arc;
        // A 270-degree arc on a 14-pixel circle: the left icon starts at 30 degrees and turns
        // counter-clockwise, the right one starts at 150 and turns clockwise, so the two are
        // mirror images.
        arc.arcMoveTo(QRectF(5, 5, 14, 14), right ? 150 : 30);
        arc.arcTo(QRectF(5, 5, 14, 14), right ? 150 : 30, right ? -270 : 270);
        painter.drawPath(arc);
        // The arrowhead's two strokes start where the arc ends; side flips them for the right
        // icon.
        const QPointF tip = arc.currentPosition();
        const double side = right ? -1 : 1;
        painter.drawLine(tip, tip + QPointF(side * 4, -1));
        painter.drawLine(tip, tip + QPointF(side * 1, 4));
        break;
    }
    case TIcon::Navigator:
        painter.drawRect(QRectF(3, 4, 18, 16));
        painter.setPen(QPen(Qt::red, 2));
        painter.drawRect(QRectF(9, 9, 8, 6));
        break;
    }
    painter.end();
    return QIcon(picture);
}

QString ZoomText(double zoom)
{
    // "0.##": at most two decimals, none when they are zero.
    return TrimFractionZeros(QString::number(zoom, 'f', 2));
}

// The slider's hint: the language files drop the blank at the end of the text, so it is put back
// before the number ("Slide show delay, sec: 4").
QString SlideDelayHint(int seconds)
{
    return LangText("Slideshow delay time, sec: ").trimmed() + u' ' + QString::number(seconds);
}

} // namespace

// Above the middle each step doubles the zoom, so middle+2 gives 4 times BaseZoom; at or below it
// the factor grows by 0.2 per step, so position 3 gives 0.6 and position 0 gives 0.
double TfmViewer::ZoomFactorOfPosition(int position)
{
    return position > ZoomSliderMiddle ? std::ldexp(1.0, position - ZoomSliderMiddle) : position * 0.2;
}

// The inverse of ZoomFactorOfPosition, rounding down to the step at or under the ratio: ratio 3
// gives middle+1 (log2 is 1.58) and ratio 0.6 gives 3. ZoomTolerance keeps 0.6 / 0.2, which comes
// out just under 3 in floating point, from dropping to 2.
int TfmViewer::PositionOfZoomRatio(double ratio)
{
    int position = 0;
    if (ratio > 1)
        position = int(std::floor(std::log2(ratio) + ZoomTolerance)) + ZoomSliderMiddle;
    else
        position = int(std::floor(ratio / 0.2 + ZoomTolerance));
    return std::clamp(position, 0, ZoomSliderMax);
}

// Whole seconds, truncated and then held in the delay slider's range: 2500 ms gives 2 before
// clamping.
int TfmViewer::SlideSecondsOf(int milliseconds)
{
    return std::clamp(milliseconds / 1000, MinSlideSeconds, MaxSlideSeconds);
}

// Builds the splitter with the picture column (view, refusal label, toolbar) first; PlaceNavBar
// adds the navigation bar later as its second widget. The toolbar must exist before BestFit is put
// into its buttons and before ConnectControls and ApplyLanguage reach them.
TfmViewer::TfmViewer(QWidget* parent) : TViewerIntf(parent)
{
    setObjectName(QStringLiteral("fmViewer"));
    resize(770, 448);
    setAutoFillBackground(true);
    loader_ = new TViewerLoader(this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SpNavPanel = new QSplitter(Qt::Horizontal, this);
    SpNavPanel->setObjectName(QStringLiteral("SpNavPanel"));
    SpNavPanel->setHandleWidth(NavPanelHandle);
    SpNavPanel->setChildrenCollapsible(false);
    outer->addWidget(SpNavPanel);

    plViewer = new QWidget(SpNavPanel);
    plViewer->setObjectName(QStringLiteral("plViewer"));
    auto* column = new QVBoxLayout(plViewer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ImageView = new TImageView(plViewer);
    ImageView->setObjectName(QStringLiteral("ImageView"));
    column->addWidget(ImageView, 1);
    // The refusal text lies over the view as its child and lets clicks through; the event filter
    // keeps it at the view's size.
    lblRefusal = new QLabel(ImageView);
    lblRefusal->setObjectName(QStringLiteral("lblRefusal"));
    lblRefusal->setAlignment(Qt::AlignCenter);
    lblRefusal->setWordWrap(true);
    lblRefusal->setTextFormat(Qt::PlainText); // a reason may quote a file's own bytes
    lblRefusal->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblRefusal->setContentsMargins(24, 24, 24, 24);
    lblRefusal->hide();
    ImageView->installEventFilter(this);
    CreateToolBar();
    column->addWidget(plToolBarBottom);
    SpNavPanel->addWidget(plViewer);

    TimerSlideShow = new QTimer(this);
    TimerSlideShow->setObjectName(QStringLiteral("TimerSlideShow"));
    // A starting interval only; RestartSlideTimer and ImageViewTransitionStop set SlideDelayMs
    // before they start the timer.
    TimerSlideShow->setInterval(2000);

    Navigator = new TfmNavigator(this);
    Navigator->hide();

    // BestFit lasts between sessions: it is read here and written back by the destructor.
    const TRegestrySettings settings;
    BestFit = settings.ReadViewBestFit();
    gbtnBestFit->setChecked(BestFit);
    gbtnRealSize->setChecked(!BestFit);
    ConnectControls();
    ApplyLanguage();
}

TfmViewer::~TfmViewer()
{
    const TRegestrySettings settings;
    settings.WriteViewBestFit(BestFit);
}

void TfmViewer::CreateToolBar()
{
    plToolBarBottom = new QWidget(plViewer);
    plToolBarBottom->setObjectName(QStringLiteral("plToolBarBottom"));
    plToolBarBottom->setFixedHeight(BottomBarHeight);
    plToolBar = new QWidget(plToolBarBottom);
    plToolBar->setObjectName(QStringLiteral("plToolBar"));
    // The last control's offset, 468, plus ButtonSide ends at 498 of the toolbar's 502 pixels.
    plToolBar->resize(ToolBarSize);

    QStyle* style = QApplication::style();
    // Each toolbar button is icon-only, flat until hovered and a ButtonSide square.
    auto button = [](QWidget* parent, const char* name, const QIcon& icon, bool checkable) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icon);
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        b->setCheckable(checkable);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->resize(ButtonSide, ButtonSide);
        return b;
    };
    gbtnBestFit = button(plToolBar, "gbtnBestFit", PaintedIcon(TIcon::Fit), true);
    gbtnRealSize = button(plToolBar, "gbtnRealSize", PaintedIcon(TIcon::RealSize), true);
    TrackBarSize = new QSlider(Qt::Horizontal, plToolBar);
    TrackBarSize->setObjectName(QStringLiteral("TrackBarSize"));
    TrackBarSize->setRange(0, ZoomSliderMax);
    // The middle position is factor 1 of BaseZoom; SetZoomSlider returns the slider there after
    // each show or refit.
    TrackBarSize->setValue(ZoomSliderMiddle);
    TrackBarSize->setPageStep(1);
    TrackBarSize->setTickPosition(QSlider::TicksBelow);
    TrackBarSize->resize(172, ButtonSide);
    btnPrev = button(plToolBar, "btnPrev", style->standardIcon(QStyle::SP_ArrowLeft), false);
    btnSlideShow = button(plToolBar, "btnSlideShow", style->standardIcon(QStyle::SP_MediaPlay), true);
    btnNext = button(plToolBar, "btnNext", style->standardIcon(QStyle::SP_ArrowRight), false);
    btnRotate90minus = button(plToolBar, "btnRotate90minus", PaintedIcon(TIcon::RotateLeft), false);
    btnRotate = button(plToolBar, "btnRotate", PaintedIcon(TIcon::RotateRight), false);
    btnFullScreen =
        button(plToolBar, "btnFullScreen", style->standardIcon(QStyle::SP_TitleBarMaxButton), true);
    gbtnRecycle = button(plToolBar, "gbtnRecycle", style->standardIcon(QStyle::SP_TrashIcon), false);
    // Fixed x offsets inside plToolBar; each control is centred vertically, which is (34 - 30) / 2
    // = 2 for a button.
    const std::pair<QWidget*, int> places[] = {
        {gbtnBestFit, 0},     {gbtnRealSize, 36}, {TrackBarSize, 72},      {btnPrev, 250},
        {btnSlideShow, 286},  {btnNext, 322},     {btnRotate90minus, 358}, {btnRotate, 394},
        {btnFullScreen, 432}, {gbtnRecycle, 468},
    };
    for (const auto& [widget, left] : places)
        widget->move(left, (ToolBarSize.height() - widget->height()) / 2);

    // The delay slider sits in the bottom bar rather than the toolbar, and is shown only in full
    // screen.
    trackSlide = new QSlider(Qt::Horizontal, plToolBarBottom);
    trackSlide->setObjectName(QStringLiteral("trackSlide"));
    trackSlide->setRange(MinSlideSeconds, MaxSlideSeconds);
    trackSlide->setValue(MinSlideSeconds);
    trackSlide->resize(103, ButtonSide);
    trackSlide->hide();
    btnNavigator = button(plToolBarBottom, "btnNavigator", PaintedIcon(TIcon::Navigator), true);
    btnClose = button(plToolBarBottom, "btnClose", style->standardIcon(QStyle::SP_DialogCloseButton), false);
    // Watched once every control the handler touches exists.
    plToolBarBottom->installEventFilter(this);
    TrackBarSize->installEventFilter(this);
}

void TfmViewer::ConnectControls()
{
    connect(gbtnBestFit, &QToolButton::clicked, this, &TfmViewer::gbtnBestFitClick);
    connect(gbtnRealSize, &QToolButton::clicked, this, &TfmViewer::gbtnRealSizeClick);
    connect(TrackBarSize, &QSlider::valueChanged, this, &TfmViewer::TrackBarSizeChange);
    connect(btnPrev, &QToolButton::clicked, this, &TfmViewer::btnPrevClick);
    connect(btnNext, &QToolButton::clicked, this, &TfmViewer::btnNextClick);
    connect(btnSlideShow, &QToolButton::clicked, this, [this](bool checked) { SetSlideShow(checked); });
    connect(btnRotate90minus, &QToolButton::clicked, this, &TfmViewer::btnRotate90minusClick);
    connect(btnRotate, &QToolButton::clicked, this, &TfmViewer::btnRotateClick);
    connect(btnFullScreen, &QToolButton::clicked, this, &TfmViewer::btnFullScreenClick);
    connect(gbtnRecycle, &QToolButton::clicked, this, &TfmViewer::gbtnRecycleClick);
    connect(btnClose, &QToolButton::clicked, this, &TfmViewer::btnCloseClick);
    // The receiver of OnNavigatorClick decides whether the navigator opens; the button is then set
    // back to navigatorShown_ instead of keeping the click's own toggle.
    connect(btnNavigator, &QToolButton::clicked, this, [this] {
        emit OnNavigatorClick();
        btnNavigator->setChecked(navigatorShown_);
    });
    connect(trackSlide, &QSlider::valueChanged, this, &TfmViewer::trackSlideChange);
    connect(TimerSlideShow, &QTimer::timeout, this, &TfmViewer::TimerSlideShowTimer);
    connect(ImageView, &TImageView::ViewChanged, this, &TfmViewer::ImageViewViewChange);
    connect(ImageView, &TImageView::TransitionStopped, this, &TfmViewer::ImageViewTransitionStop);
    // A click on the picture advances as the Next button does.
    connect(ImageView, &TImageView::Clicked, btnNext, &QToolButton::click);
    connect(Navigator, &TfmNavigator::Closed, this, &TfmViewer::NavigatorClosed);

    // A preview counts only for the current file and only while nothing is on screen yet; a late
    // one would otherwise replace a picture already shown.
    connect(loader_, &TViewerLoader::PreviewReady, this,
            [this](const QString& path, const QImage& picture, QSize full) {
                if (path == currentFile_ && waitingFirstScreen_)
                    ShowPicture(path, picture, full);
            });
    // The full decode for the current file is taken even after its preview, and replaces the
    // preview in the view.
    connect(loader_, &TViewerLoader::FullReady, this, [this](const QString& path, const QImage& picture) {
        if (path != currentFile_)
            return;
        ImageView->UpgradePicture(picture);
        WholePictureArrived(path, picture);
    });
    connect(loader_, &TViewerLoader::Failed, this, [this](const QString& path, const QString& reason) {
        // An unreadable file shows the empty view with why; a running slide show goes on past it.
        if (path != currentFile_ || !waitingFirstScreen_)
            return;
        ShowPicture(path, QImage(), QSize());
        ShowRefusal(path, reason);
    });
}

void TfmViewer::ApplyLanguage()
{
    // Each button's caption key and translated hint; the rotations get their keyboard letters
    // appended.
    const struct
    {
        QToolButton* Button;
        const char* Caption;
        QString Hint;
    } rows[] = {
        {btnPrev, "cap_previous", LangText("cap_previous_image_hint")},
        {btnNext, "cap_next", LangText("cap_next_image_hint")},
        {btnSlideShow, "cap_slideshow_start_hint", LangText("cap_slideshow_start_hint")},
        {btnRotate90minus, "cap_rotate_ccw", LangText("cap_rotate_ccw_hint") + QStringLiteral(" (L)")},
        {btnRotate, "cap_rotate_cw", LangText("cap_rotate_cw_hint") + QStringLiteral(" (R)")},
        {btnNavigator, "cap_navigator", LangText("cap_navigator_hint")},
        {btnClose, "cap_close", LangText("cap_close_view_hint")},
        {btnFullScreen, "cap_fullscreen", LangText("cap_fullscreen_hint")},
        {gbtnBestFit, "cap_zoom_fit", LangText("cap_zoom_fit_hint")},
        {gbtnRealSize, "cap_zoom_100", LangText("cap_zoom_100_hint")},
        {gbtnRecycle, "cap_delete", LangText("cap_delete")},
    };
    for (const auto& row : rows) {
        row.Button->setText(LangText(row.Caption));
        row.Button->setToolTip(row.Hint);
    }
    // A running slide show keeps its stop hint in place of the start hint set above.
    if (slideShow_)
        btnSlideShow->setToolTip(LangText("cap_slideshow_stop_hint"));
    TrackBarSize->setToolTip(LangText("cap_zoom_hint"));
    trackSlide->setToolTip(SlideDelayHint(trackSlide->value()));
}

void TfmViewer::DockInto(QWidget* window)
{
    // Viewer mode may have ended while the viewer was full screen: it comes back docked.
    if (btnFullScreen->isChecked()) {
        btnFullScreen->setChecked(false);
        trackSlide->hide();
        if (navBar_ && navBar_->parentWidget() == SpNavPanel)
            navBar_->show();
    }
    setParent(window);
    HomeParent = window;
    // With no window the viewer keeps its own rect.
    setGeometry(window ? window->rect() : rect());
    // The viewer's own controls; the navigation bar beside them is the main window's.
    ApplyDesign(plViewer);
}

void TfmViewer::PlaceNavBar(QWidget* navBar)
{
    if (!navBar)
        return;
    navBar_ = navBar;
    // The panel is at least 150 pixels wide.
    const int width = std::max(navBar->width(), 150);
    SpNavPanel->addWidget(navBar);
    // Growing and shrinking is the picture's; the panel keeps its width.
    SpNavPanel->setStretchFactor(0, 1);
    SpNavPanel->setStretchFactor(1, 0);
    navBar->show();
    // Before layout the splitter's width is too small to trust, so it is taken as at least 200
    // pixels wider than the panel: a splitter 800 wide and a 150-pixel bar give 646 and 150, the
    // handle taking 4.
    const int total = std::max(SpNavPanel->width(), width + 200);
    SpNavPanel->setSizes({total - width - NavPanelHandle, width});
}

QSize TfmViewer::ScreenSize() const
{
    QSize size = ImageView->size();
    // Not laid out yet: the screen bounds what it can become.
    if (size.width() < 200 || size.height() < 200)
        size = screen() ? screen()->size() : QSize(1920, 1080);
    // The loader is given the size in device pixels: 1280x720 at ratio 2 becomes 2560x1440.
    return size * devicePixelRatio();
}

void TfmViewer::ShowCurrentImage(bool first)
{
    // Both views are detached while the picture changes; FinishShow attaches the navigator's view
    // again if the navigator is shown.
    ImageView->AttachTo(nullptr);
    Navigator->ImageView1->AttachTo(nullptr);
    // The first picture appears without a transition; later ones prepare kind NextTransition, or 1
    // when transitions are off, and FinishShow runs it.
    if (!first)
        ImageView->PrepareTransition(UseTransitions ? NextTransition : 1);
    pendingTransition_ = !first;
    currentFile_ = DM ? QString::fromStdU16String(DM->ImageMain.Params.FILENAME) : QString();
    wholePicture_ = QImage();
    // With wholePicture_ cleared and waitingFirstScreen_ set, previews and failures for
    // currentFile_ count again.
    waitingFirstScreen_ = true;
    lblRefusal->hide();
    // A picture the window has already decoded (a TIFF, a scan) is shown at once.
    if (DM && !DM->ImageMain.Bitmap.isNull()) {
        loader_->Cancel();
        ShowPicture(currentFile_, DM->ImageMain.Bitmap, DM->ImageMain.Bitmap.size());
        return;
    }
    if (currentFile_.isEmpty()) {
        loader_->Cancel();
        ShowPicture(currentFile_, QImage(), QSize());
        return;
    }
    // Otherwise the loader decodes the file in the background; its PreviewReady, FullReady or
    // Failed signals reach the handlers set in ConnectControls.
    loader_->Load(currentFile_, ScreenSize());
}

void TfmViewer::ShowRefusal(const QString& path, const QString& reason)
{
    // An empty reason is shown as "unknown failure".
    lblRefusal->setText(LangTextOr("mess_picture_refused", "This picture cannot be shown: %1")
                            .arg(reason.isEmpty() ? QStringLiteral("unknown failure") : reason));
    // Sized to the view now; the event filter keeps it so on later resizes.
    lblRefusal->setGeometry(ImageView->rect());
    lblRefusal->show();
    lblRefusal->raise();
    emit PictureRefused(path, reason);
}

void TfmViewer::ShowPicture(const QString& path, const QImage& picture, QSize fullSize)
{
    // Once anything is on screen, later previews and failures for this file are ignored; only
    // FullReady still applies.
    waitingFirstScreen_ = false;
    lblRefusal->hide();
    // A null picture empties the view; a picture smaller than fullSize is a preview, shown with
    // the full picture's size until FullReady upgrades it.
    if (picture.isNull())
        ImageView->Clear();
    else if (fullSize == picture.size())
        ImageView->SetPicture(picture);
    else
        ImageView->SetPreview(picture, fullSize);
    // Fitting or 100 % applies to the new picture; the one before keeps its zoom while this one is
    // decoded.
    if (BestFit) {
        ImageView->SetAutoFit(true);
    } else {
        ImageView->SetAutoFit(false);
        ImageView->SetZoom(100);
    }
    FinishShow();
    emit ImageShown(path);
    // Only a picture already at full size is the whole one; a preview waits for FullReady.
    if (!picture.isNull() && fullSize == picture.size())
        WholePictureArrived(path, picture);
}

void TfmViewer::WholePictureArrived(const QString& path, const QImage& picture)
{
    // The window prints the viewer's picture in viewer mode.
    wholePicture_ = picture;
    emit FullImageShown(path);
}

void TfmViewer::FinishShow()
{
    if (pendingTransition_) {
        pendingTransition_ = false;
        // kind is taken before NextTransition advances; the cycle runs 1..TransitionCount, so with
        // 3 kinds, 3 is followed by 1.
        const int kind = UseTransitions ? NextTransition : 1;
        if (UseTransitions)
            NextTransition = NextTransition % TransitionCount + 1;
        ImageView->RunTransition(kind, TransitionMs);
    }
    // The new picture's zoom becomes the base that the slider's factors multiply, with the slider
    // back at factor 1.
    BaseZoom = ImageView->Zoom();
    SetZoomSlider(ZoomSliderMiddle);
    // The navigator is attached again and resized to the new picture's shape.
    if (navigatorShown_) {
        HideNavigator();
        Navigator->ImageView1->AttachTo(ImageView);
        RestoreNavigator();
    }
}

// Direction 1 is next and 0 previous; the OnStep receiver sets moved to report a step, and only
// then is the new picture shown.
bool TfmViewer::Step(int direction)
{
    bool moved = false;
    emit OnStep(direction, &moved);
    if (moved)
        ShowCurrentImage(false);
    return moved;
}

// Counts the full delay again from now, so a manual step or rotation is not followed moments later
// by the slide show advancing.
void TfmViewer::RestartSlideTimer()
{
    if (!slideShow_)
        return;
    TimerSlideShow->stop();
    TimerSlideShow->setInterval(SlideDelayMs);
    TimerSlideShow->start();
}

void TfmViewer::btnNextClick()
{
    Step(1);
    RestartSlideTimer();
}

void TfmViewer::btnPrevClick()
{
    Step(0);
    RestartSlideTimer();
}

void TfmViewer::SetZoomSlider(int position)
{
    // setValue emits valueChanged at once; the guard stops TrackBarSizeChange from turning a
    // programmatic move into a zoom change that would also switch fitting off.
    sliderGuard_ = true;
    TrackBarSize->setValue(position);
    sliderGuard_ = false;
}

void TfmViewer::gbtnBestFitClick()
{
    BestFit = true;
    gbtnBestFit->setChecked(true);
    gbtnRealSize->setChecked(false);
    ImageView->Fit();
    // The fitted zoom becomes the base, so the slider's middle means "fit" and its other positions
    // multiply it.
    BaseZoom = ImageView->Zoom();
    SetZoomSlider(ZoomSliderMiddle);
}

void TfmViewer::gbtnRealSizeClick()
{
    BestFit = false;
    gbtnBestFit->setChecked(false);
    gbtnRealSize->setChecked(true);
    ImageView->SetAutoFit(false);
    ImageView->SetZoom(100);
    // At 100 % the base is 100, so position middle+1 gives 200 %.
    BaseZoom = 100;
    SetZoomSlider(ZoomSliderMiddle);
}

void TfmViewer::TrackBarSizeChange(int position)
{
    if (sliderGuard_)
        return;
    // Any slider move leaves fit mode; the zoom is the position's factor times BaseZoom, e.g. base
    // 50 and factor 2 give 100.
    ImageView->SetAutoFit(false);
    // Position 0 gives zoom 0, which the view ignores.
    ImageView->SetZoom(ZoomFactorOfPosition(position) * BaseZoom);
    // While the slider is being moved, its hint follows the cursor.
    if (TrackBarSize->isVisible())
        QToolTip::showText(QCursor::pos(), TrackBarSize->toolTip(), TrackBarSize);
}

void TfmViewer::ImageViewViewChange()
{
    // With no base yet, the ratio below would divide by zero.
    if (BaseZoom <= 0)
        return;
    // A zoom change made in the view moves the slider to the step at or under the new ratio,
    // through the guard; the hint then names the zoom, e.g. 66.666 as "66.67".
    SetZoomSlider(PositionOfZoomRatio(ImageView->Zoom() / BaseZoom));
    TrackBarSize->setToolTip(LangText("cap_zoom_hint") + QStringLiteral(" (") + ZoomText(ImageView->Zoom()) +
                             u')');
}

void TfmViewer::ImageViewTransitionStop()
{
    // The slide timer is started once a transition ends, so the delay counts from the finished
    // picture; a timer already running keeps its phase.
    if (slideShow_ && !TimerSlideShow->isActive()) {
        TimerSlideShow->setInterval(SlideDelayMs);
        TimerSlideShow->start();
    }
}

void TfmViewer::Rotate(bool clockwise)
{
    // The transition is finished before rotating so that the settled picture is turned; the
    // navigator is hidden meanwhile and then resized to the rotated shape.
    const TBusyCursor busy;
    RestartSlideTimer();
    HideNavigator();
    ImageView->FinishTransition();
    ImageView->Rotate(clockwise);
    RestoreNavigator();
}

void TfmViewer::btnRotateClick()
{
    Rotate(true);
}

void TfmViewer::btnRotate90minusClick()
{
    Rotate(false);
}

void TfmViewer::btnFullScreenClick()
{
    // The navigator is hidden across the reparenting and restored at the new place at the end.
    const bool navigator = navigatorShown_;
    if (navigator)
        HideNavigator();
    if (parentWidget()) {
        // The navigation bar stays with the window; the full screen shows the picture alone.
        if (navBar_ && navBar_->parentWidget() == SpNavPanel)
            navBar_->hide();
        // As a frameless top-level window the viewer leaves its parent's layout.
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        trackSlide->show();
        btnFullScreen->setChecked(true);
        showFullScreen();
    } else {
        trackSlide->hide();
        btnFullScreen->setChecked(false);
        setParent(HomeParent, Qt::Widget);
        if (HomeParent) {
            // Back into the place it was docked in.
            if (QLayout* layout = HomeParent->layout()) {
                layout->addWidget(this);
                if (auto* stack = qobject_cast<QStackedLayout*>(layout))
                    stack->setCurrentWidget(this);
            } else {
                setGeometry(HomeParent->rect());
            }
        }
        if (navBar_ && navBar_->parentWidget() == SpNavPanel)
            navBar_->show();
        show();
    }
    FormResize();
    // Queued to the next event-loop pass, so the fit uses the new size rather than the old one.
    if (gbtnBestFit->isChecked())
        QTimer::singleShot(0, this, &TfmViewer::gbtnBestFitClick);
    if (navigator)
        RestoreNavigator();
}

bool TfmViewer::ConfirmDelete(const QString& text, bool& dontAskAgain)
{
    // True only for OK; dontAskAgain returns the state of the dialog's check box.
    return ShowMsgDlgCheck(text, MsgKindConfirmation, MsgBtnOk | MsgBtnCancel, dontAskAgain) == MsgResultOk;
}

void TfmViewer::gbtnRecycleClick()
{
    const QString file = currentFile_;
    if (file.isEmpty())
        return;
    if (AskBeforeDelete) {
        // The file name replaces the text's %s, with a colon before it.
        const QString text =
            LangText("mess_del_file")
                .replace(QStringLiteral("%s"), QStringLiteral(": ") + QFileInfo(file).fileName());
        bool dontAskAgain = false;
        if (!ConfirmDelete(text, dontAskAgain))
            return;
        // Ticking the box turns the question off for later deletions.
        AskBeforeDelete = !dontAskAgain;
    }
    const TBusyCursor busy;
    // A failed deletion leaves everything as it was.
    if (!ShellDelete(file))
        return;
    // After a deletion the next picture is shown, or else the previous one; with neither left the
    // viewer closes. Step(0) runs only when Step(1) did not move.
    if (!Step(1) && !Step(0))
        btnCloseClick();
    // Emitted after the view has moved on from the deleted file.
    emit OnFileDeleted(file);
}

void TfmViewer::SetSlideShow(bool on)
{
    slideShow_ = on;
    btnSlideShow->setChecked(on);
    if (on) {
        // A running show takes no mouse input and advances at once; ImageViewTransitionStop starts
        // the timer when that step's transition ends.
        ImageView->SetMouseInteraction(false);
        btnSlideShow->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
        btnSlideShow->setToolTip(LangText("cap_slideshow_stop_hint"));
        Step(1);
    } else {
        ImageView->SetMouseInteraction(true);
        TimerSlideShow->stop();
        btnSlideShow->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        btnSlideShow->setToolTip(LangText("cap_slideshow_start_hint"));
    }
}

void TfmViewer::StopSlideShow()
{
    if (slideShow_)
        SetSlideShow(false);
}

void TfmViewer::TimerSlideShowTimer()
{
    // The receiver sets pending to hold the show; it then stops on the current picture instead of
    // leaving it.
    bool pending = false;
    emit OnAskPendingEdits(&pending);
    if (pending) {
        StopSlideShow();
        return;
    }
    Step(1);
    // A changed delay takes effect from the next period.
    TimerSlideShow->setInterval(SlideDelayMs);
}

void TfmViewer::SetSlideDelay(int milliseconds)
{
    // The slider's range bounds the delay: a setting outside it takes the nearest end.
    const int seconds = SlideSecondsOf(milliseconds);
    // setValue emits nothing when the value is unchanged, so the handler is called directly to set
    // SlideDelayMs and the hint. 500 ms becomes 0 s, which is clamped to MinSlideSeconds.
    if (trackSlide->value() != seconds)
        trackSlide->setValue(seconds);
    else
        trackSlideChange(seconds);
}

void TfmViewer::trackSlideChange(int position)
{
    // The slider counts seconds and the timer milliseconds: 4 gives 4000.
    SlideDelayMs = position * 1000;
    TimerSlideShow->setInterval(SlideDelayMs);
    trackSlide->setToolTip(SlideDelayHint(position));
}

void TfmViewer::btnCloseClick()
{
    const TRegestrySettings settings;
    // The slider's seconds are stored, however the delay was set.
    settings.WriteSlideDelay(trackSlide->value());
    // A full-screen viewer that has a home is docked again before it closes.
    if (!parentWidget() && HomeParent)
        btnFullScreenClick();
    trackSlide->hide();
    StopSlideShow();
    btnFullScreen->setChecked(false);
    // A transition still running is ended before OnClose.
    ImageView->FinishTransition();
    emit OnClose();
}

void TfmViewer::ShowNavigator(bool on)
{
    navigatorShown_ = on;
    btnNavigator->setChecked(on);
    // The navigator's view is detached in either case and attached again only when the navigator
    // is shown.
    Navigator->ImageView1->AttachTo(nullptr);
    if (on) {
        Navigator->ImageView1->AttachTo(ImageView);
        RestoreNavigator();
        ImageView->update();
    } else {
        Navigator->close();
    }
}

void TfmViewer::HideNavigator()
{
    if (!navigatorShown_)
        return;
    Navigator->hide();
    // While hidden, the navigator is shrunk to a fixed square; RestoreNavigator sizes it again.
    Navigator->resize(HiddenNavigatorSide, HiddenNavigatorSide);
}

void TfmViewer::RestoreNavigator()
{
    if (!navigatorShown_)
        return;
    // Sized to the picture's shape within a ClientSide square, and placed at the view's top-left
    // corner on screen.
    Navigator->resize(
        Navigator->ImageView1->IdealSize(QSize(TfmNavigator::ClientSide, TfmNavigator::ClientSide)));
    Navigator->move(ImageView->mapToGlobal(QPoint(0, 0)));
    Navigator->show();
    Navigator->raise();
}

void TfmViewer::NavigatorClosed()
{
    Navigator->ImageView1->AttachTo(nullptr);
}

void TfmViewer::FormResize()
{
    // The right-hand controls are placed from the bar's right edge leftwards, 3 pixels apart,
    // skipping hidden ones: in a 770 bar the close button goes to 737 and the navigator button to
    // 704.
    int right = plToolBarBottom->width();
    for (QWidget* widget : {static_cast<QWidget*>(btnClose), static_cast<QWidget*>(btnNavigator),
                            static_cast<QWidget*>(trackSlide)}) {
        if (widget->isHidden())
            continue;
        right -= widget->width() + 3;
        widget->move(right, (BottomBarHeight - widget->height()) / 2);
    }
    // The toolbar is centred in the room left of the navigator button: (704 - 502) / 2 = 101, or 0
    // when the room is narrower than the toolbar.
    const int navigatorLeft = btnNavigator->x();
    plToolBar->move(std::max(0, (navigatorLeft - plToolBar->width()) / 2),
                    (BottomBarHeight - ToolBarSize.height()) / 2);
    // Controls that would reach the navigator button are hidden; the two zoom buttons are not in
    // the list and stay. In a 500 bar the navigator is at 434, so the recycle button (ends at 498)
    // and the full-screen button (ends at 462) are hidden.
    for (QWidget* widget : {static_cast<QWidget*>(btnPrev), static_cast<QWidget*>(btnNext),
                            static_cast<QWidget*>(btnRotate90minus), static_cast<QWidget*>(btnRotate),
                            static_cast<QWidget*>(btnFullScreen), static_cast<QWidget*>(TrackBarSize),
                            static_cast<QWidget*>(btnSlideShow), static_cast<QWidget*>(gbtnRecycle)})
        widget->setVisible(plToolBar->x() + widget->x() + widget->width() < navigatorLeft);
}

void TfmViewer::showEvent(QShowEvent* event)
{
    // The language may have changed while the browser was shown.
    ApplyLanguage();
    TViewerIntf::showEvent(event);
}

void TfmViewer::resizeEvent(QResizeEvent* event)
{
    TViewerIntf::resizeEvent(event);
    // The bar is laid out after the base class has handled the new size.
    FormResize();
}

bool TfmViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The bottom bar's width follows the viewer's, so each of its resizes lays out the buttons
    // again.
    if (watched == plToolBarBottom && event->type() == QEvent::Resize)
        FormResize();
    if (watched == ImageView && event->type() == QEvent::Resize)
        lblRefusal->setGeometry(ImageView->rect());
    // Touching the zoom slider ends the slide show.
    if (watched == TrackBarSize &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        StopSlideShow();
    // Events are passed on to the base class rather than consumed here.
    return TViewerIntf::eventFilter(watched, event);
}
