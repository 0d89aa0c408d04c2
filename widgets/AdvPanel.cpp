/*
 * Builds a panel from a fixed-height caption bar, shaded from the panel's own palette, above a
 * body widget that holds the content. The caption label stretches, so buttons added later line up
 * at the bar's right end. SetFullHeight and SetCollapsed both go through ApplyHeight, which fixes
 * the height of the whole panel and hides the body while collapsed. A left click released over the
 * bar only emits CaptionClicked; collapsing is left to whoever handles it.
 */
#include "widgets/AdvPanel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int CaptionHeight = 21;

// The caption bar shades the panel's own colour, so it follows the colour scheme.
class TCaptionBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor base = palette().color(QPalette::Window);
        // The gradient runs top to bottom, from 108% lightness down to the base darkened by 115%.
        // A line darkened by 140% closes the bar along its bottom edge.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, base.lighter(108));
        gradient.setColorAt(1, base.darker(115));
        painter.fillRect(rect(), gradient);
        painter.setPen(base.darker(140));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

} // namespace

TAdvPanel::TAdvPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new TCaptionBar(this);
    bar_->setObjectName(QStringLiteral("CaptionBar"));
    bar_->setFixedHeight(CaptionHeight);
    bar_->installEventFilter(this);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(1);
    caption_ = new QLabel(bar_);
    // Clicks on the caption text fall through to the bar, where the event filter sees them.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    // A stretch of 1 lets the label take all free width, which pushes every button added later to
    // the right.
    row->addWidget(caption_, 1);
    buttons_ = row;
    column->addWidget(bar_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("Body"));
    column->addWidget(body_, 1);
    // Applies the default full height of 177 until SetFullHeight is called.
    ApplyHeight();
}

void TAdvPanel::SetCaption(const QString& text)
{
    caption_->setText(text);
}

QString TAdvPanel::Caption() const
{
    return caption_->text();
}

void TAdvPanel::AddCaptionButton(QAbstractButton* button)
{
    // Reparented into the bar so the button lives and is laid out inside it.
    button->setParent(bar_);
    buttons_->addWidget(button);
}

void TAdvPanel::SetFullHeight(int height)
{
    fullHeight_ = height;
    ApplyHeight();
}

void TAdvPanel::SetCollapsed(bool collapsed)
{
    // Setting the state it already has returns early and triggers no relayout.
    if (collapsed_ == collapsed)
        return;
    collapsed_ = collapsed;
    ApplyHeight();
}

void TAdvPanel::ApplyHeight()
{
    body_->setVisible(!collapsed_);
    // The bar is never squeezed. SetFullHeight(10) still gives a panel 21 pixels high, and
    // collapsed it is always 21.
    setFixedHeight(collapsed_ ? CaptionHeight : std::max(fullHeight_, CaptionHeight));
}

bool TAdvPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        bar_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        emit CaptionClicked();
        // The release is consumed here and goes no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
