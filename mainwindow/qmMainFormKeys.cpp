// The keys the main window looks at before any control of its own or of the viewer does: Esc closes
// the viewer; Space, the arrows, L and R drive the viewer while no edit is pending. Keys typed into
// a dialog, a menu or any other window are that window's own.
#include "core/ViewerIntf.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrExif.h"
#include "widgets/MetaGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <functional>

namespace {

struct TViewerKey
{
    int Key;
    void (TViewerIntf::*Click)();
    bool Handled; // the focused control does not get the key
};

// Letter keys compare by key code, which is the same for upper and lower case.
constexpr TViewerKey ViewerKeys[] = {
    {Qt::Key_Left, &TViewerIntf::btnPrevClick, true},
    {Qt::Key_Right, &TViewerIntf::btnNextClick, true},
    {Qt::Key_L, &TViewerIntf::btnRotate90minusClick, false},
    {Qt::Key_R, &TViewerIntf::btnRotateClick, false},
};

} // namespace

// Sees every key press of the application once: Qt hands an unused key on to the parents of its
// receiver, and each of those deliveries passes the application's filters again. handle gets the
// receiver's top-level window and the key, and says whether the key is used up.
class TKeyPreview : public QObject
{
public:
    using THandler = std::function<bool(const QWidget* top, int key)>;
    TKeyPreview(QObject* owner, THandler handle) : QObject(owner), handle_(std::move(handle))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* receiver = static_cast<QWidget*>(watched);
        const bool passedOn = event == last_ && lastReceiver_ && lastReceiver_ != receiver &&
                              receiver->isAncestorOf(lastReceiver_);
        last_ = event;
        lastReceiver_ = receiver;
        return !passedOn && handle_(receiver->window(), static_cast<QKeyEvent*>(event)->key());
    }

private:
    THandler handle_;
    const QEvent* last_ = nullptr;
    QPointer<QWidget> lastReceiver_;
};

void TfmMain::CreateKeyPreview()
{
    new TKeyPreview(this, [this](const QWidget* top, int key) {
        return IsViewerKeyWindow(top) && ApplicationEvents1Message(key);
    });
}

bool TfmMain::IsViewerKeyWindow(const QWidget* top) const
{
    // The viewer is a window of its own in full screen, and its navigator is a tool window of it.
    const QWidget* viewer = Viewer.data();
    return top == this ||
           (viewer && (top == viewer || (top->parentWidget() == viewer && top->windowType() == Qt::Tool)));
}

bool TfmMain::ApplicationEvents1Message(int key)
{
    if (key == Qt::Key_Escape) {
        // Esc in a cell editor belongs to the editor.
        if (Viewer && !ExifPanel->StrGrid->IsEditing())
            Viewer->btnCloseClick();
        return false;
    }
    if (!state_.View.ViewerMode || !Viewer || HasPendingEdits())
        return false;
    if (key == Qt::Key_Space) {
        Viewer->SetSlideShow(!Viewer->SlideShowRunning());
        return false;
    }
    for (const TViewerKey& row : ViewerKeys) {
        if (row.Key == key) {
            (Viewer->*row.Click)();
            return row.Handled;
        }
    }
    return false;
}
