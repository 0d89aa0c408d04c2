// The navigation bar: panels stacked on top of each other, one shown at a time, with a header strip
// naming the active panel and a button per panel at the bottom to switch between them.
#pragma once

#include "widgets/OfficeStyles.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

class TAdvNavBarPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TAdvNavBarPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QIcon Icon() const { return icon_; }
    void SetIcon(const QIcon& icon);

signals:
    void Changed();

private:
    QString caption_;
    QIcon icon_;
};

class TAdvNavBar : public QWidget
{
    Q_OBJECT
    // The part of the colour scheme it takes (see core/Design).
    Q_CLASSINFO("DesignRole", "NavBar")
    Q_PROPERTY(QColor borderColor READ BorderColor WRITE SetBorderColor)

public:
    explicit TAdvNavBar(QWidget* parent = nullptr);

    // Panels keep the index they were added with.
    void AddPanel(TAdvNavBarPanel* panel);
    TAdvNavBarPanel* Panel(int index) const;
    int PanelCount() const { return panels_.size(); }

    int ActiveTabIndex() const { return active_; }
    // Shows the panel; an index outside the panels changes nothing. Emits Changed when it moved.
    void SetActiveTabIndex(int index);

    void SetStyle(TOfficeStyle style);
    TOfficeStyle Style() const { return style_; }
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);

    // The small button at the right of the header strip; hidden until shown.
    bool ShowPopupIndicator() const;
    void SetShowPopupIndicator(bool show);

signals:
    void Changed();
    // The popup indicator was clicked.
    void PopupMenuClick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();

    QLabel* header_;
    QToolButton* popupIndicator_;
    QStackedWidget* stack_;
    QVBoxLayout* buttonColumn_;
    QList<TAdvNavBarPanel*> panels_;
    QList<QToolButton*> buttons_;
    int active_ = -1;
    TOfficeStyle style_ = TOfficeStyle::Office2003Blue;
    TOfficeColors colors_;
    QColor borderColor_;
};
