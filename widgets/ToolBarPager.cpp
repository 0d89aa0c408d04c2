/*
 * Builds the ribbon: toolbars that paint a rounded gradient body over a caption strip, pages that
 * place their toolbars by hand at natural widths, and a pager that shows one page at a time under
 * a tab bar. Colours flow down from an office style. SetStyle looks up the colours, hands them to
 * every toolbar and glow button under the pager, and restyles the tabs; AddPage gives a new page
 * the current colours. The tab bar's current index drives the stacked widget and
 * ActivePageChanged, so pages_, the tabs and the stack must stay in the same order.
 */
#include "widgets/ToolBarPager.h"

#include "widgets/GlowButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Pixel rows of the ribbon: caption strip, tabs, and the page with its toolbars.
constexpr int StripHeight = 24;
constexpr int PagerHeight = 116;

// findChildren searches recursively, so buttons inside toolbars inside pages are reached too.
void ColorButtons(QWidget* parent, const TOfficeColors& colors)
{
    for (TAdvGlowButton* b : parent->findChildren<TAdvGlowButton*>())
        b->SetAppearance(colors.Glow);
}

} // namespace

// colors_ holds Office2003Blue until SetColors, but the caption's palette is only changed by
// SetColors.
TAdvToolBar::TAdvToolBar(QWidget* parent)
    : QWidget(parent), colors_(OfficeColors(TOfficeStyle::Office2003Blue))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 2, 3, 1);
    column->setSpacing(0);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(1);
    // Stretch 1 gives the button row all spare height, which keeps the caption at the bottom.
    column->addLayout(buttons_, 1);
    caption_ = new QLabel(this);
    caption_->setAlignment(Qt::AlignCenter);
    column->addWidget(caption_);
}

void TAdvToolBar::SetCaption(const QString& caption)
{
    caption_->setText(caption);
}

QString TAdvToolBar::Caption() const
{
    return caption_->text();
}

void TAdvToolBar::AddButton(QWidget* button)
{
    button->setParent(this);
    buttons_->addWidget(button, 0, Qt::AlignTop);
}

void TAdvToolBar::SetColors(const TOfficeColors& colors)
{
    colors_ = colors;
    // The label's palette is copied and changed so its other roles stay as they were.
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, colors.CaptionTextColor);
    caption_->setPalette(pal);
    update();
}

void TAdvToolBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel antialiased border on whole pixels instead of
    // smearing it over two.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, colors_.Color);
    body.setColorAt(1, colors_.ColorTo);
    p.setPen(colors_.BorderColor);
    p.setBrush(body);
    p.drawRoundedRect(r, 3, 3);
    // The strip runs from the label's top to the body's bottom, one pixel in from each side, and
    // is painted over the body's gradient so the border stays visible.
    const QRectF cap(r.left() + 1, caption_->geometry().top(), r.width() - 2,
                     r.bottom() - caption_->geometry().top());
    QLinearGradient strip(cap.topLeft(), cap.bottomLeft());
    strip.setColorAt(0, colors_.CaptionColor);
    strip.setColorAt(1, colors_.CaptionColorTo);
    p.setPen(Qt::NoPen);
    p.setBrush(strip);
    p.drawRoundedRect(cap, 2, 2);
}

namespace {

constexpr int PageMargin = 4;
constexpr int PageSpacing = 3;

} // namespace

TAdvPage::TAdvPage(QWidget* parent) : QWidget(parent)
{
    // The Ignored width policy, together with a zero minimumSizeHint, lets the window get narrower
    // than the toolbars; Arrange then lets the last ones run past the edge.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TAdvPage::AddToolBar(QWidget* toolBar)
{
    toolBar->setParent(this);
    bars_.append(toolBar);
    Arrange();
}

QSize TAdvPage::sizeHint() const
{
    // For two visible bars 100 and 80 wide and 90 and 95 high, the hint is 4+103+83+4 = 194 by
    // 95+6 = 101.
    int width = PageMargin;
    int height = 0;
    for (QWidget* bar : bars_) {
        if (bar->isHidden())
            continue;
        width += bar->sizeHint().width() + PageSpacing;
        height = qMax(height, bar->sizeHint().height());
    }
    return {width + PageMargin, height + 2 * PageSpacing};
}

QSize TAdvPage::minimumSizeHint() const
{
    return {0, 0};
}

bool TAdvPage::event(QEvent* event)
{
    // A toolbar whose caption or buttons changed asks its parent for a new layout.
    switch (event->type()) {
    // Resize and Show also rearrange, because every bar's height follows the page's height.
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Show:
        Arrange();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TAdvPage::Arrange()
{
    int x = PageMargin;
    for (QWidget* bar : bars_) {
        if (bar->isHidden())
            continue;
        const int w = bar->sizeHint().width();
        // A bar past the right edge is clipped by the page rather than shrunk.
        bar->setGeometry(x, PageSpacing, w, height() - 2 * PageSpacing);
        x += w + PageSpacing;
    }
}

// colors_ can be read from style_ here only because style_ is declared before colors_.
TAdvToolBarPager::TAdvToolBarPager(QWidget* parent) : QWidget(parent), colors_(OfficeColors(style_))
{
    setFixedHeight(PagerHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 0, 2, 0);
    strip_ = new QWidget(this);
    strip_->setFixedHeight(StripHeight);
    stripLayout_ = new QHBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(2);
    top->addWidget(strip_);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("RibbonCaption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFixedHeight(StripHeight);
    caption_->setMinimumWidth(10);
    top->addWidget(caption_, 1);
    column->addLayout(top);

    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    column->addWidget(tabs_);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    // An index of -1, sent when the tab bar has no tabs, is ignored.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index >= pages_.size())
            return;
        stack_->setCurrentWidget(pages_[index]);
        emit ActivePageChanged(pages_[index]);
    });
    // Called last because it restyles tabs_, which must already exist.
    SetStyle(style_);
}

void TAdvToolBarPager::SetFileMenuButton(QWidget* button)
{
    button->setParent(strip_);
    // Inserted at position 0, so the file button stays leftmost even when the quick-access bar was
    // added first.
    stripLayout_->insertWidget(0, button);
}

void TAdvToolBarPager::SetQuickAccessBar(QWidget* bar)
{
    bar->setParent(strip_);
    stripLayout_->addWidget(bar);
}

void TAdvToolBarPager::AddPage(TAdvPage* page)
{
    // pages_ and the stack are filled before addTab, so the currentChanged that the first tab
    // raises already finds its page.
    pages_.append(page);
    stack_->addWidget(page);
    tabs_->addTab(page->Caption);
    // Only this page is coloured; toolbars added to it later keep their colours until the next
    // SetStyle.
    for (TAdvToolBar* bar : page->findChildren<TAdvToolBar*>())
        bar->SetColors(colors_);
    ColorButtons(page, colors_);
}

TAdvPage* TAdvToolBarPager::ActivePage() const
{
    const int i = tabs_->currentIndex();
    // Null when there are no tabs.
    return i >= 0 && i < pages_.size() ? pages_[i] : nullptr;
}

void TAdvToolBarPager::SetActivePage(TAdvPage* page)
{
    const int i = pages_.indexOf(page);
    // A page that was never added is ignored.
    if (i >= 0)
        tabs_->setCurrentIndex(i);
}

void TAdvToolBarPager::UpdatePageCaptions()
{
    // Tab i shows page i because AddPage appends to both in step.
    for (int i = 0; i < pages_.size(); ++i)
        tabs_->setTabText(i, pages_[i]->Caption);
}

void TAdvToolBarPager::SetCaption(const QString& text)
{
    caption_->setText(text);
}

QString TAdvToolBarPager::Caption() const
{
    return caption_->text();
}

void TAdvToolBarPager::SetCaptionTextColor(const QColor& color)
{
    // Only stored and applied here; SetStyle leaves the caption's palette alone.
    captionTextColor_ = color;
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, color);
    caption_->setPalette(pal);
}

void TAdvToolBarPager::SetStyle(TOfficeStyle style)
{
    style_ = style;
    colors_ = OfficeColors(style);
    for (TAdvToolBar* bar : findChildren<TAdvToolBar*>())
        bar->SetColors(colors_);
    ColorButtons(this, colors_);
    // The four arg values fill %1 to %4 in order: text, selected-tab background, border, hover
    // background.
    tabs_->setStyleSheet(
        QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 3px 14px;"
                       " border: 1px solid transparent; border-bottom: none; }"
                       "QTabBar::tab:selected { background: %2; border-color: %3;"
                       " border-top-left-radius: 3px; border-top-right-radius: 3px; }"
                       "QTabBar::tab:hover:!selected { background: %4; }")
            .arg(CssColor(colors_.TextColor), CssColor(colors_.PageColor), CssColor(colors_.BorderColor),
                 CssColor(colors_.HotColor)));
    update();
}

void TAdvToolBarPager::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The strip and tabs take the bar gradient down to the stack's top, and the page gradient
    // fills the rest below it.
    const int pageTop = stack_->geometry().top();
    QLinearGradient head(0, 0, 0, pageTop);
    head.setColorAt(0, colors_.Color);
    head.setColorAt(1, colors_.ColorTo);
    p.fillRect(QRect(0, 0, width(), pageTop), head);
    QLinearGradient page(0, pageTop, 0, height());
    page.setColorAt(0, colors_.PageColor);
    page.setColorAt(1, colors_.PageColorTo);
    p.fillRect(QRect(0, pageTop, width(), height() - pageTop), page);
    p.setPen(colors_.BorderColor);
    p.drawLine(0, pageTop, width(), pageTop);
    p.drawLine(0, height() - 1, width(), height() - 1);
}
