/*
 * Builds a navigation bar from three parts: a header label naming the active panel, a stacked
 * widget showing one panel at a time, and a bottom column with one checkable button per panel.
 * AddPanel keeps panels_, buttons_ and the stack in step, so one index addresses a panel, its
 * button and its page. Refresh copies each panel's caption and icon to its button and makes the
 * active panel current. It runs on every panel Changed signal and on every activation. SetStyle
 * rebuilds the style sheets from the office colours and the border colour, and paintEvent draws
 * the background and frame.
 */
#include "widgets/NavBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TAdvNavBarPanel::TAdvNavBarPanel(QWidget* parent) : QWidget(parent) {}

void TAdvNavBarPanel::SetCaption(const QString& caption)
{
    caption_ = caption;
    // Lets the bar refresh the button text, icon and header.
    emit Changed();
}

void TAdvNavBarPanel::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    emit Changed();
}

// colors_ is built from style_, which is declared before it and so already holds its default.
TAdvNavBar::TAdvNavBar(QWidget* parent) : QWidget(parent), colors_(OfficeColors(style_))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("NavBarHeader"));
    header_->setMinimumHeight(24);
    header_->setIndent(6);
    column->addWidget(header_);
    // This layout sits inside the label, so the stretch pushes the popup indicator over the
    // header's right end.
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 2, 0);
    headerRow->addStretch(1);
    popupIndicator_ = new QToolButton(header_);
    popupIndicator_->setObjectName(QStringLiteral("NavBarPopupIndicator"));
    popupIndicator_->setArrowType(Qt::DownArrow);
    popupIndicator_->setAutoRaise(true);
    popupIndicator_->setFocusPolicy(Qt::NoFocus);
    popupIndicator_->hide();
    headerRow->addWidget(popupIndicator_);
    connect(popupIndicator_, &QToolButton::clicked, this, &TAdvNavBar::PopupMenuClick);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);
    // The layout is created without a parent and is taken over by the outer column when added.
    buttonColumn_ = new QVBoxLayout;
    buttonColumn_->setSpacing(0);
    column->addLayout(buttonColumn_);
    borderColor_ = colors_.BorderColor;
    SetStyle(style_);
}

void TAdvNavBar::AddPanel(TAdvNavBarPanel* panel)
{
    // The index is taken before appending, so the first panel gets 0. The button's lambda captures
    // it, which stays right because the class offers no way to remove a panel.
    const int index = panels_.size();
    panels_.append(panel);
    stack_->addWidget(panel);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("NavBarButton%1").arg(index));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(26);
    button->setCheckable(true);
    button->setAutoRaise(true);
    buttons_.append(button);
    buttonColumn_->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, index] {
        SetActiveTabIndex(index);
        Refresh(); // a click on the active panel's button must leave it checked
    });
    connect(panel, &TAdvNavBarPanel::Changed, this, &TAdvNavBar::Refresh);
    // The first panel added becomes active without Changed being emitted.
    if (active_ < 0)
        active_ = 0;
    Refresh();
    // SetStyle is rerun so that the new button gets the shared style sheet.
    SetStyle(style_);
}

TAdvNavBarPanel* TAdvNavBar::Panel(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index] : nullptr;
}

void TAdvNavBar::SetActiveTabIndex(int index)
{
    // Out-of-range and same-index calls return early, so Changed fires only on a real move.
    if (index < 0 || index >= panels_.size() || index == active_)
        return;
    active_ = index;
    Refresh();
    emit Changed();
}

void TAdvNavBar::Refresh()
{
    for (int i = 0; i < panels_.size(); ++i) {
        buttons_[i]->setText(panels_[i]->Caption());
        buttons_[i]->setIcon(panels_[i]->Icon());
        buttons_[i]->setChecked(i == active_);
    }
    // Panel returns null while active_ is -1, which leaves the stack and header untouched.
    if (TAdvNavBarPanel* panel = Panel(active_)) {
        stack_->setCurrentWidget(panel);
        header_->setText(panel->Caption());
    }
}

bool TAdvNavBar::ShowPopupIndicator() const
{
    // isHidden is used rather than isVisible, so the answer holds even while the bar itself is not
    // shown.
    return !popupIndicator_->isHidden();
}

void TAdvNavBar::SetShowPopupIndicator(bool show)
{
    popupIndicator_->setVisible(show);
}

void TAdvNavBar::SetBorderColor(const QColor& color)
{
    borderColor_ = color;
    // The lines between the panel buttons are drawn in it too.
    SetStyle(style_);
}

void TAdvNavBar::SetStyle(TOfficeStyle style)
{
    style_ = style;
    colors_ = OfficeColors(style);
    // A vertical gradient runs from the top colour (stop 0) to the bottom colour (stop 1) and is
    // filled in with arg for each part.
    const QString gradient = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)");
    header_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; font-weight: bold; }")
            .arg(gradient.arg(CssColor(colors_.CaptionColor), CssColor(colors_.CaptionColorTo)),
                 CssColor(colors_.CaptionTextColor)));
    const QString buttons =
        QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-top: 1px solid %3;"
                       " text-align: left; padding: 2px 6px; }"
                       "QToolButton:hover { background: %4; }"
                       "QToolButton:checked { background: %5; }")
            .arg(gradient.arg(CssColor(colors_.Color), CssColor(colors_.ColorTo)),
                 CssColor(colors_.TextColor), CssColor(borderColor_),
                 gradient.arg(CssColor(colors_.HotColor), CssColor(colors_.HotColorTo)),
                 gradient.arg(CssColor(colors_.DownColor), CssColor(colors_.DownColorTo)));
    // Buttons added later get this sheet through AddPanel's own call to SetStyle.
    for (QToolButton* b : buttons_)
        b->setStyleSheet(buttons);
    update();
}

void TAdvNavBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colors_.PageColor);
    p.setPen(borderColor_);
    // The rectangle is shrunk by one pixel so the 1-pixel pen stays inside the widget; the
    // layout's 1-pixel margins keep the children off this frame.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
