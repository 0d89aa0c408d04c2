// The ribbon: a caption strip with the file-menu button and a quick-access bar, a row of page tabs, and
// the active page below them. A page holds toolbars side by side; a toolbar holds buttons over its
// caption.
#pragma once

#include "widgets/OfficeStyles.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTabBar;

// One group of buttons on a ribbon page, captioned below.
class TAdvToolBar : public QWidget
{
    Q_OBJECT

public:
    explicit TAdvToolBar(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    QString Caption() const;
    void AddButton(QWidget* button);
    void SetColors(const TOfficeColors& colors);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* buttons_;
    QLabel* caption_;
    TOfficeColors colors_;
};

// One tab of the ribbon. Toolbars keep their natural width side by side; when the window is too
// narrow for all of them, the last ones are cut off rather than squeezed.
class TAdvPage : public QWidget
{
    Q_OBJECT

public:
    explicit TAdvPage(QWidget* parent = nullptr);

    QString Caption;
    void AddToolBar(QWidget* toolBar);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    void Arrange();

    QList<QWidget*> bars_;
};

class TAdvToolBarPager : public QWidget
{
    Q_OBJECT

public:
    explicit TAdvToolBarPager(QWidget* parent = nullptr);

    // The strip left of the caption: the file-menu button and the quick-access bar are placed there.
    QWidget* CaptionStrip() const { return strip_; }
    void SetFileMenuButton(QWidget* button);
    void SetQuickAccessBar(QWidget* bar);

    void AddPage(TAdvPage* page);
    const QList<TAdvPage*>& Pages() const { return pages_; }
    TAdvPage* ActivePage() const;
    void SetActivePage(TAdvPage* page);
    // Re-reads the pages' captions into the tabs.
    void UpdatePageCaptions();

    void SetCaption(const QString& text);
    QString Caption() const;
    void SetCaptionTextColor(const QColor& color);
    QColor CaptionTextColor() const { return captionTextColor_; }

    void SetStyle(TOfficeStyle style);
    TOfficeStyle Style() const { return style_; }
    const TOfficeColors& Colors() const { return colors_; }

signals:
    void ActivePageChanged(TAdvPage* page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* strip_;
    QHBoxLayout* stripLayout_;
    QLabel* caption_;
    QTabBar* tabs_;
    QStackedWidget* stack_;
    QList<TAdvPage*> pages_;
    QColor captionTextColor_{Qt::blue};
    TOfficeStyle style_ = TOfficeStyle::Office2003Blue;
    TOfficeColors colors_;
};
