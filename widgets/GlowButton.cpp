/*
 * Paints a tool button itself in three states taken from its appearance: a pressed-or-checked
 * gradient, a hot gradient blended in by the glow level, and a resting gradient that flat buttons
 * leave out. The glow level runs from 0 to 1 through a QVariantAnimation started on mouse entry
 * and exit, and each step repaints the button. With a menu attached, the style's sub-control
 * rectangles split the button into a main part and an arrow part. The style then draws the label
 * over the custom background, with its pressed and menu flags cleared.
 */
#include "widgets/GlowButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

// With the default of 30, a fade lasts 30 × 6 = 180 ms.
int TAdvGlowButton::AnimationInterval = 30;

namespace {

// Linear blend of every channel, alpha included: t = 0 gives a, t = 1 gives b. Mix(black, white,
// 0.5) gives mid grey.
QColor Mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Vertical gradient in a rounded rectangle of radius 3. An invalid border colour means no outline.
void FillGradient(QPainter& p, const QRectF& r, const QColor& from, const QColor& to, const QColor& border)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.setPen(border.isValid() ? QPen(border) : Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
}

} // namespace

TAdvGlowButton::TAdvGlowButton(QWidget* parent) : QToolButton(parent), fade_(new QVariantAnimation(this))
{
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
    appearance_ = OfficeColors(TOfficeStyle::Office2003Blue).Glow;
    // Every animation step stores the new level and repaints, so the glow is drawn from glow_ at
    // paint time.
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        glow_ = v.toReal();
        update();
    });
}

void TAdvGlowButton::SetAppearance(const TGlowButtonAppearance& appearance)
{
    appearance_ = appearance;
    update();
}

void TAdvGlowButton::SetFlat(bool flat)
{
    flat_ = flat;
    update();
}

QSize TAdvGlowButton::sizeHint() const
{
    // Room for the corner arrow of a menu-only button.
    QSize size = QToolButton::sizeHint();
    // The extra 10 pixels match the corner arrow that paintEvent places at width() - 10.
    if (popupMode() == QToolButton::InstantPopup && menu())
        size.rwidth() += 10;
    return size;
}

void TAdvGlowButton::Fade(qreal to)
{
    // A fade in progress is stopped and the new one starts from the current level. Leaving halfway
    // through a fade-in therefore fades out from about 0.5 rather than from 1.
    fade_->stop();
    const int duration = AnimationInterval * 6;
    // An interval of 1 gives 6 ms, which counts as instant. A hidden button also jumps straight to
    // the target and repaints once.
    if (duration <= 6 || !isVisible()) {
        glow_ = to;
        update();
        return;
    }
    fade_->setStartValue(glow_);
    fade_->setEndValue(to);
    fade_->setDuration(duration);
    fade_->start();
}

void TAdvGlowButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    // A disabled button does not light up. Leaving always fades out, so a button disabled while
    // lit still goes dark.
    if (isEnabled())
        Fade(1);
}

void TAdvGlowButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    Fade(0);
}

void TAdvGlowButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const TGlowButtonAppearance& a = appearance_;
    // The half-pixel inset puts the one-pixel antialiased border on pixel centres inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    if (isEnabled() && (isDown() || isChecked()))
        FillGradient(p, r, a.ColorDown, a.ColorDownTo, a.BorderColor);
    else if (isEnabled() && glow_ > 0) {
        // A flat button starts from fully transparent copies of the hot colours, so its background
        // and border fade in together. A solid button blends from its resting gradient to the hot
        // one instead. At a glow of 0.5, a flat button shows the hot gradient at half opacity.
        const QColor from =
            flat_ ? QColor(a.ColorHot.red(), a.ColorHot.green(), a.ColorHot.blue(), 0) : a.Color;
        const QColor to =
            flat_ ? QColor(a.ColorHotTo.red(), a.ColorHotTo.green(), a.ColorHotTo.blue(), 0) : a.ColorTo;
        QColor border = a.BorderColor;
        if (flat_)
            border.setAlphaF(glow_);
        FillGradient(p, r, Mix(from, a.ColorHot, glow_), Mix(to, a.ColorHotTo, glow_), border);
    } else if (!flat_)
        FillGradient(p, r, a.Color, a.ColorTo, a.BorderColor);

    // The split part of a menu button.
    if (popupMode() == QToolButton::MenuButtonPopup && menu()) {
        QStyleOptionToolButton arrowOpt = opt;
        const QRect arrow =
            style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButtonMenu, this);
        // From here on, opt covers only the main part, so the label is laid out away from the
        // arrow.
        opt.rect = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this);
        // The divider shows only while the button is lit or pressed. With text under the icon, the
        // arrow part lies below the main part, so the divider is horizontal.
        if (glow_ > 0 || isDown()) {
            p.setPen(a.BorderColor);
            if (toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                p.drawLine(arrow.topLeft(), arrow.topRight());
            else
                p.drawLine(arrow.topLeft(), arrow.bottomLeft());
        }
        // The arrow is inset by 2 pixels on every side of its part and takes the appearance's text
        // colour.
        arrowOpt.rect = arrow.adjusted(2, 2, -2, -2);
        arrowOpt.palette.setColor(QPalette::ButtonText, a.TextColor);
        arrowOpt.palette.setColor(QPalette::WindowText, a.TextColor);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrowOpt, &p, this);
    }

    // A button that only opens its menu gets a small arrow in its corner.
    if (popupMode() == QToolButton::InstantPopup && menu()) {
        QStyleOptionToolButton arrowOpt = opt;
        // A 7 × 7 arrow, 3 pixels in from the right edge and 2 up from the bottom.
        arrowOpt.rect = QRect(width() - 10, height() - 9, 7, 7);
        arrowOpt.palette.setColor(QPalette::ButtonText, a.TextColor);
        arrowOpt.palette.setColor(QPalette::WindowText, a.TextColor);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrowOpt, &p, this);
    }

    // The text turns hot once the glow passes halfway. If TextColorHot is invalid, TextColor is
    // used throughout.
    const bool lit = isEnabled() && (isDown() || isChecked() || glow_ >= 0.5);
    const QColor text = lit && a.TextColorHot.isValid() ? a.TextColorHot : a.TextColor;
    // Disabled text is 60% of the way from TextColor towards the background colour Color.
    opt.palette.setColor(QPalette::ButtonText, isEnabled() ? text : Mix(a.TextColor, a.Color, 0.6));
    // The pressed look comes from the gradient alone, so the style is not told the button is
    // sunken or on.
    opt.state &= ~(QStyle::State_Sunken | QStyle::State_On);
    // The arrows are already drawn above, so the label must not reserve room for the style's own
    // menu arrow.
    opt.features &= ~QStyleOptionToolButton::HasMenu;
    p.drawControl(QStyle::CE_ToolButtonLabel, opt);
}
