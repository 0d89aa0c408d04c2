// The navigator: a small borderless window over the viewer showing the whole picture, with the part
// the viewer shows as a rectangle that can be dragged.
#pragma once

#include <QWidget>

class TImageView;

class TfmNavigator : public QWidget
{
    Q_OBJECT

public:
    // The client size it is created with.
    static constexpr int ClientSide = 111;

    explicit TfmNavigator(QWidget* parent = nullptr);

    TImageView* ImageView1;

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};
