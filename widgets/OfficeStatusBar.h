// The office status bar: a row of panels, each light or dark, fixed or sized to its text, showing rich
// text or a progress percentage.
#pragma once

#include "widgets/OfficeStyles.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

enum class TStatusPanelKind
{
    Text,     // rich text: links and formatting
    Progress, // a percentage; position -1 shows nothing
};

class TAdvOfficeStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit TAdvOfficeStatusBar(QWidget* parent = nullptr);

    // Adds a panel and returns its index. An auto-sized panel grows with its text but is never
    // narrower than width; the last panel takes the room that is left.
    int AddPanel(TStatusPanelKind kind, int width, bool autoSize, bool dark);
    int PanelCount() const { return panels_.size(); }
    QLabel* PanelLabel(int index) const;

    void SetPanelText(int index, const QString& text);
    QString PanelText(int index) const;
    void SetPanelAlignment(int index, Qt::Alignment alignment);
    void SetProgress(int index, int position);
    int Progress(int index) const;

    void SetStyle(TOfficeStyle style);
    TOfficeStyle Style() const { return style_; }

signals:
    void LinkClicked(const QString& link);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TPanel
    {
        TStatusPanelKind Kind;
        bool Dark;
        int Position;
        QLabel* Label;
    };
    void StylePanel(const TPanel& panel);

    QHBoxLayout* row_;
    QList<TPanel> panels_;
    TOfficeStyle style_ = TOfficeStyle::Office2003Blue;
    TOfficeColors colors_;
};
