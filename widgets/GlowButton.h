// A ribbon-style button: icon above or beside its text, lit with gradients when the mouse is over it,
// when pressed and when checked; with a menu it splits into a button and a drop-down arrow.
#pragma once

#include "widgets/OfficeStyles.h"

#include <QToolButton>

class QVariantAnimation;

class TAdvGlowButton : public QToolButton
{
    Q_OBJECT
    // The part of the colour scheme it takes (see core/Design).
    Q_CLASSINFO("DesignRole", "GlowButton")
    Q_PROPERTY(TGlowButtonAppearance appearance READ Appearance WRITE SetAppearance)

public:
    explicit TAdvGlowButton(QWidget* parent = nullptr);

    void SetAppearance(const TGlowButtonAppearance& appearance);
    const TGlowButtonAppearance& Appearance() const { return appearance_; }
    // A flat button shows no background until the mouse is over it (the ribbon's buttons).
    void SetFlat(bool flat);
    bool IsFlat() const { return flat_; }

    // Fade time of the glow, in steps of the ribbon's animation interval; 1 is instant.
    static int AnimationInterval;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Fade(qreal to);

    TGlowButtonAppearance appearance_;
    bool flat_ = true;
    qreal glow_ = 0; // 0 resting .. 1 fully hot
    QVariantAnimation* fade_;
};
