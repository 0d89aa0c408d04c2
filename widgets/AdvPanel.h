// A panel with a caption bar that collapses it to the bar and expands it again. Buttons can sit on
// the right of the caption bar; a click on the bar elsewhere reports CaptionClicked.
#pragma once

#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class TAdvPanel : public QWidget
{
    Q_OBJECT
    // The part of the colour scheme it takes (see core/Design).
    Q_CLASSINFO("DesignRole", "Panel")

public:
    explicit TAdvPanel(QWidget* parent = nullptr);

    void SetCaption(const QString& text);
    QString Caption() const;
    // Right-aligned on the caption bar, in the order added.
    void AddCaptionButton(QAbstractButton* button);
    // Holds the panel's content below the caption bar.
    QWidget* Body() const { return body_; }
    QWidget* CaptionBar() const { return bar_; }

    // Height of the whole panel when expanded.
    void SetFullHeight(int height);
    bool Collapsed() const { return collapsed_; }
    void SetCollapsed(bool collapsed);

signals:
    void CaptionClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyHeight();

    QWidget* bar_;
    QLabel* caption_;
    QHBoxLayout* buttons_;
    QWidget* body_;
    int fullHeight_ = 177;
    bool collapsed_ = false;
};
