/*
 * Lays out status panels as labels in a horizontal row over a border-coloured background, which
 * shows through the 1-pixel spacing as separators. AddPanel records each panel's kind, dark flag,
 * progress position and label in panels_ and styles it from the current colours; SetStyle restyles
 * all of them. Text panels render rich text and forward link clicks through LinkClicked, while
 * progress panels show a clamped percentage. Methods taking an index ignore indexes outside the
 * panels.
 */
#include "widgets/OfficeStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

TAdvOfficeStatusBar::TAdvOfficeStatusBar(QWidget* parent) : QWidget(parent), colors_(OfficeColors(style_))
{
    setFixedHeight(24);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 1, 0, 0);
    row_->setSpacing(1);
}

int TAdvOfficeStatusBar::AddPanel(TStatusPanelKind kind, int width, bool autoSize, bool dark)
{
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(panels_.size()));
    label->setTextFormat(kind == TStatusPanelKind::Text ? Qt::RichText : Qt::PlainText);
    label->setAlignment(kind == TStatusPanelKind::Progress ? Qt::AlignCenter
                                                           : Qt::AlignVCenter | Qt::AlignLeft);
    label->setMargin(2);
    label->setAutoFillBackground(false);
    connect(label, &QLabel::linkActivated, this, &TAdvOfficeStatusBar::LinkClicked);
    if (autoSize)
        label->setMinimumWidth(width);
    else
        label->setFixedWidth(width);
    // Every fixed panel keeps its width; the last one soaks up the rest.
    row_->addWidget(label);
    // The stretch is reset on every item and then given only to the last one, so adding a panel
    // moves the spare room from the previous last panel to the new one.
    for (int i = 0; i < row_->count(); ++i)
        row_->setStretch(i, 0);
    row_->setStretch(row_->count() - 1, 1);
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    // Position starts at -1, so Progress reports -1 until SetProgress is called.
    panels_.append({kind, dark, -1, label});
    StylePanel(panels_.last());
    return panels_.size() - 1;
}

QLabel* TAdvOfficeStatusBar::PanelLabel(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index].Label : nullptr;
}

void TAdvOfficeStatusBar::SetPanelText(int index, const QString& text)
{
    if (QLabel* label = PanelLabel(index))
        label->setText(text);
}

QString TAdvOfficeStatusBar::PanelText(int index) const
{
    const QLabel* label = PanelLabel(index);
    return label ? label->text() : QString();
}

void TAdvOfficeStatusBar::SetPanelAlignment(int index, Qt::Alignment alignment)
{
    if (QLabel* label = PanelLabel(index))
        label->setAlignment(alignment);
}

void TAdvOfficeStatusBar::SetProgress(int index, int position)
{
    if (index < 0 || index >= panels_.size())
        return;
    TPanel& panel = panels_[index];
    panel.Position = position;
    // The stored position is kept as given while only the text is clamped: 130 shows "100%", and
    // -5 clears the text while Progress returns -5.
    panel.Label->setText(position < 0 ? QString() : QStringLiteral("%1%").arg(qBound(0, position, 100)));
}

int TAdvOfficeStatusBar::Progress(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index].Position : -1;
}

void TAdvOfficeStatusBar::StylePanel(const TPanel& panel)
{
    const QString gradient = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)");
    // Dark panels take the caption gradient and caption text colour; light panels take the bar
    // colours and text colour.
    const QString background =
        panel.Dark ? gradient.arg(CssColor(colors_.CaptionColor), CssColor(colors_.CaptionColorTo))
                   : gradient.arg(CssColor(colors_.Color), CssColor(colors_.ColorTo));
    const QColor text = panel.Dark ? colors_.CaptionTextColor : colors_.TextColor;
    panel.Label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; }").arg(background, CssColor(text)));
    // A link (the web site's) takes the panel's text colour, underlined, instead of the palette's
    // blue, which dark schemes make unreadable.
    QPalette palette = panel.Label->palette();
    palette.setColor(QPalette::Link, text);
    panel.Label->setPalette(palette);
}

void TAdvOfficeStatusBar::SetStyle(TOfficeStyle style)
{
    style_ = style;
    colors_ = OfficeColors(style);
    for (const TPanel& panel : panels_)
        StylePanel(panel);
    update();
}

void TAdvOfficeStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Only the border colour is filled here; it shows between the panels and above them through
    // the 1-pixel top margin.
    p.fillRect(rect(), colors_.BorderColor);
}
