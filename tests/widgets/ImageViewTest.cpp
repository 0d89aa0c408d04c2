// The image view: fitting, mouse zooming, the whole picture replacing a preview, and a navigator
// moving the view it is attached to.
#include "widgets/ImageView.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage Picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

TEST(ImageViewTest, FittingShrinksLargePicturesAndLeavesSmallOnesAtTheirSize)
{
    const struct
    {
        QSize Image, View;
        double Zoom;
    } rows[] = {
        {{4000, 3000}, {400, 300}, 10},
        {{300, 600}, {400, 300}, 50},
        {{100, 50}, {400, 300}, 100},
    };
    for (const auto& row : rows) {
        TImageView view;
        view.resize(row.View);
        view.SetAutoFit(true);
        view.SetPicture(Picture(row.Image));
        EXPECT_DOUBLE_EQ(view.Zoom(), row.Zoom) << row.Image.width();
        // The whole picture is in view.
        EXPECT_EQ(view.VisibleImageRect().size().toSize(), row.Image);
    }
}

TEST(ImageViewTest, DraggingARectangleZoomsIntoItAndClicksZoomAroundThePoint)
{
    TImageView view;
    view.resize(400, 300);
    view.SetPicture(Picture({400, 300}));
    view.show();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 75));
    QTest::mouseMove(&view, QPoint(150, 110));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_DOUBLE_EQ(view.Zoom(), 400);
    const QRectF shown = view.VisibleImageRect();
    EXPECT_NEAR(shown.left(), 100, 1);
    EXPECT_NEAR(shown.top(), 75, 1);
    EXPECT_NEAR(shown.width(), 100, 1);

    // A right click zooms out with the image point under the mouse kept there.
    const QPointF before(shown.left() + 300 / 4.0, shown.top() + 60 / 4.0);
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(300, 60));
    const double z = view.Zoom() / 100;
    EXPECT_DOUBLE_EQ(view.Zoom(), 400 / 1.5);
    const QRectF after = view.VisibleImageRect();
    EXPECT_NEAR(after.left() + 300 / z, before.x(), 1);
    EXPECT_NEAR(after.top() + 60 / z, before.y(), 1);

    // Without mouse interaction (a slide show) a click is a click.
    view.SetMouseInteraction(false);
    QSignalSpy clicked(&view, &TImageView::Clicked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_DOUBLE_EQ(view.Zoom(), 400 / 1.5);
}

TEST(ImageViewTest, TheWholePictureReplacesThePreviewWithTheZoomAndTurnsKept)
{
    TImageView view;
    view.resize(200, 200);
    view.SetAutoFit(true);
    QImage whole = Picture({400, 300});
    whole.setPixel(0, 0, qRgb(255, 0, 0));
    view.SetPreview(whole.scaled(100, 75), whole.size());
    EXPECT_EQ(view.ImageSize(), QSize(400, 300));
    EXPECT_DOUBLE_EQ(view.Zoom(), 50);
    view.SetAutoFit(false);
    view.Rotate(true);
    EXPECT_EQ(view.ImageSize(), QSize(300, 400));
    const double zoom = view.Zoom();
    view.UpgradePicture(whole);
    EXPECT_EQ(view.Picture().size(), QSize(300, 400));
    EXPECT_EQ(view.Zoom(), zoom);
    // The top-left corner went to the top right.
    EXPECT_EQ(view.Picture().pixel(299, 0), qRgb(255, 0, 0));
}

TEST(ImageViewTest, PressingInTheNavigatorCentresTheAttachedView)
{
    TImageView main;
    main.resize(400, 300);
    main.SetPicture(Picture({1600, 1200}));
    TImageView navigator;
    navigator.AttachTo(&main);
    EXPECT_EQ(navigator.IdealSize(QSize(111, 111)), QSize(111, 83));
    navigator.resize(navigator.IdealSize(QSize(111, 111)));
    navigator.show();
    // Three quarters across and a quarter down the navigator.
    QTest::mousePress(&navigator, Qt::LeftButton, {}, QPoint(83, 21));
    QTest::mouseRelease(&navigator, Qt::LeftButton, {}, QPoint(83, 21));
    const QPointF centre = main.VisibleImageRect().center();
    EXPECT_NEAR(centre.x(), 1200, 16);
    EXPECT_NEAR(centre.y(), 300, 16);
    navigator.AttachTo(nullptr);
    EXPECT_EQ(navigator.Attached(), nullptr);
}

} // namespace
