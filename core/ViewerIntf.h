// What the main window asks of the viewer, which shows the current image large in place of the
// browser. The viewer implements this; the main window owns it (as a Qt child) and docks it while
// viewer mode is on.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class TViewerIntf : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Takes window as its parent and fills it.
    virtual void DockInto(QWidget* window) = 0;
    // Puts the navigation bar of the metadata panels beside the image, behind the viewer's splitter.
    virtual void PlaceNavBar(QWidget* navBar) = 0;
    // Shows the data module's current file: the pixels the window already holds (a TIFF, a scan), or
    // else the viewer decodes them off the window thread. first: no transition from the image before.
    virtual void ShowCurrentImage(bool first) = 0;
    virtual void SetSlideShow(bool on) = 0;
    virtual void StopSlideShow() = 0;
    virtual bool SlideShowRunning() const = 0;
    virtual void SetSlideDelay(int milliseconds) = 0;
    virtual void SetUseTransitions(bool on) = 0;
    // The path of the image shown.
    virtual QString CurrentFile() const = 0;
    // The whole picture of the image shown; null while only its first screen is decoded.
    virtual QImage WholePicture() const = 0;

    // The toolbar's buttons, also pressed by the keys the main window routes to the viewer.
    virtual void btnCloseClick() = 0;
    virtual void btnPrevClick() = 0;
    virtual void btnNextClick() = 0;
    virtual void btnRotate90minusClick() = 0;
    virtual void btnRotateClick() = 0;

    // The navigator window (the main window's "Show navigator" action).
    virtual void ShowNavigator(bool on) = 0;
    virtual void HideNavigator() = 0;
    virtual void RestoreNavigator() = 0;
    virtual bool NavigatorShown() const = 0;

signals:
    // Asks for the next (1) or previous (0) image of the active list; the receiver makes it current
    // and sets *moved when the shown file changed. Only direct connections fill moved in time.
    void OnStep(int direction, bool* moved);
    // The close button was pressed: viewer mode ends.
    void OnClose();
    // The navigator button was pressed: the main window runs its navigator action.
    void OnNavigatorClick();
    // The file shown was deleted and the viewer has moved on: a search result list loses its item.
    void OnFileDeleted(const QString& path);
    // Asks whether the metadata panels hold edits not yet saved (the slide show stops for them); the
    // receiver sets *pending. Only direct connections fill pending in time.
    void OnAskPendingEdits(bool* pending);
    // The whole picture of path (WholePicture) is shown; its first screen may have been a reduced one.
    void FullImageShown(const QString& path);
    // The picture of path cannot be shown; reason says why (the view shows it too).
    void PictureRefused(const QString& path, const QString& reason);
};
