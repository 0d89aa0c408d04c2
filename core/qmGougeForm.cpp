#include "core/qmGougeForm.h"

#include "core/ThreadSyncObj.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <cmath>

QColor TGougeBar::LevelColor(int percent)
{
    if (percent >= 90)
        return QColor(0xD9, 0x3A, 0x2B);
    if (percent >= 70)
        return QColor(0xF2, 0xB7, 0x05);
    return QColor(0x3C, 0xB0, 0x43);
}

void TGougeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    painter.fillRect(rect().adjusted(1, 1, -1, -1), palette().base());

    const int range = maximum() - minimum();
    if (range <= 0)
        return;
    const double done = double(value() - minimum()) / range;
    const int percent = int(std::lround(done * 100));
    const int filled = int(std::lround(done * Steps));
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    constexpr double gap = 2;
    const double block = (inner.width() - gap * (Steps - 1)) / Steps;
    const QColor color = LevelColor(percent);
    QLinearGradient shade(0, inner.top(), 0, inner.bottom());
    shade.setColorAt(0, color.lighter(150));
    shade.setColorAt(0.5, color);
    shade.setColorAt(1, color.darker(115));
    for (int i = 0; i < filled; ++i)
        painter.fillRect(QRectF(inner.left() + i * (block + gap), inner.top(), block, inner.height()), shade);
}

namespace {

constexpr int ClientWidth = 351;
constexpr int ClientHeight = 159;
constexpr double Opacity = 230.0 / 255.0;

} // namespace

TfmGouge::TfmGouge(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmGouge"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Window-modal instead of disabling the main window: a disabled main window would disable
    // this child window too, Cancel included, while the batch runs.
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowOpacity(Opacity);
    setFixedSize(ClientWidth, ClientHeight);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Raised);
    Bevel1->setGeometry(0, 0, ClientWidth, 2);

    AdvPanel1 = new QFrame(this);
    AdvPanel1->setObjectName(QStringLiteral("AdvPanel1"));
    AdvPanel1->setFrameShape(QFrame::StyledPanel);
    AdvPanel1->setFrameShadow(QFrame::Raised);
    AdvPanel1->setGeometry(0, 2, ClientWidth, ClientHeight - 2);

    lbCaption = new QLabel(QStringLiteral("Please wait"), AdvPanel1);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    lbCaption->setAlignment(Qt::AlignCenter);
    QFont bold = lbCaption->font();
    bold.setBold(true);
    lbCaption->setFont(bold);
    lbCaption->setGeometry(0, 0, ClientWidth, 57);

    GaugeProgress = new TGougeBar(AdvPanel1);
    GaugeProgress->setObjectName(QStringLiteral("GaugeProgress"));
    GaugeProgress->setGeometry(11, 63, 328, 27);
    GaugeProgress->setValue(0);

    BtnCancel = new QPushButton(QStringLiteral("Cancel"), AdvPanel1);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setGeometry(257, 113, 82, 24);
    BtnCancel->setAutoDefault(false);
    connect(BtnCancel, &QPushButton::clicked, this, &TfmGouge::BtnCancelClick);
}

TfmGouge::~TfmGouge()
{
    // Freed without a normal close (its owner went first, or the loop freed it while showing): the
    // lock and the cursor must not stay taken.
    ReleaseBusyState();
}

void TfmGouge::ApplyLanguage()
{
    BtnCancel->setText(LangText("cap_cancel"));
    lbCaption->setText(LangText("mess_please_wait"));
}

void TfmGouge::showEvent(QShowEvent* event)
{
    TfmParent::showEvent(event);
    // A window brought back from the minimised state is shown again; that is no new start.
    if (event->spontaneous())
        return;
    TakeBusyState();
    ApplyLanguage();
}

void TfmGouge::closeEvent(QCloseEvent* event)
{
    // A close asked for by the window system (a key or the task bar) would free the form under the
    // running loop: it means Cancel. The loop's own close goes on.
    if (event->spontaneous()) {
        event->ignore();
        BtnCancelClick();
        return;
    }
    ReleaseBusyState();
    event->accept();
}

void TfmGouge::reject()
{
    BtnCancel->click();
}

void TfmGouge::BtnCancelClick()
{
    Cancelled = true;
    emit CancelRequested();
}

void TfmGouge::TakeBusyState()
{
    if (!cursorSet_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        cursorSet_ = true;
    }
    if (!lockedSync_ && ThreadSync) {
        ThreadSync->Lock();
        lockedSync_ = ThreadSync;
    }
}

void TfmGouge::ReleaseBusyState()
{
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    // The lock object may have been freed with the main window already.
    if (lockedSync_ && lockedSync_ == ThreadSync)
        ThreadSync->Unlock();
    lockedSync_ = nullptr;
}
