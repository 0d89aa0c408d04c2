/*
 * Replaces plain tool tips with a rich popup for widgets that carry a title or notes stored as
 * dynamic properties. A single object installs itself as an application-wide event filter. On each
 * ToolTip event it walks up from the widget to the nearest owner with a hint, shows its own popup
 * (built on first use), and swallows the event. Leave, mouse press, key press and window
 * deactivation hide the popup. The popup has no parent and is deleted in the destructor.
 */
#include "widgets/OfficeHint.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const char* const TitleProperty = "officeHintTitle";
const char* const NotesProperty = "officeHintNotes";

// The nearest widget up the parent chain that has an office hint: a button inside a toolbar shows
// its own, the empty part of the toolbar the toolbar's.
QWidget* HintOwner(QWidget* w)
{
    // The walk stops at the widget's top-level window, and the first widget with a plain tool tip
    // of its own ends the search empty.
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (!TAdvOfficeHint::HintTitle(w).isEmpty() || !TAdvOfficeHint::HintNotes(w).isEmpty())
            return w;
        if (!w->toolTip().isEmpty())
            return nullptr; // a plain tool tip of its own wins
    }
    return nullptr;
}

} // namespace

TAdvOfficeHint::TAdvOfficeHint(QObject* parent) : QObject(parent)
{
    // Without an application instance no filter is installed, and hints then appear only through
    // explicit ShowHint calls.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TAdvOfficeHint::~TAdvOfficeHint()
{
    delete popup_;
}

void TAdvOfficeHint::SetHint(QWidget* w, const QString& title, const QString& notes)
{
    if (!w)
        return;
    // Dynamic properties let any widget carry a hint without subclassing; when title and notes are
    // both empty, HintOwner passes over the widget.
    w->setProperty(TitleProperty, title);
    w->setProperty(NotesProperty, notes);
}

QString TAdvOfficeHint::HintTitle(const QWidget* w)
{
    return w ? w->property(TitleProperty).toString() : QString();
}

QString TAdvOfficeHint::HintNotes(const QWidget* w)
{
    return w ? w->property(NotesProperty).toString() : QString();
}

QFrame* TAdvOfficeHint::Popup() const
{
    return popup_ && popup_->isVisible() ? popup_ : nullptr;
}

void TAdvOfficeHint::ShowHint(QWidget* w, const QPoint& globalPos)
{
    if (!popup_) {
        // The popup is created once and reused; having no parent, it is deleted in the destructor.
        popup_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        popup_->setObjectName(QStringLiteral("OfficeHintPopup"));
        label_ = new QLabel(popup_);
        label_->setTextFormat(Qt::RichText);
        label_->setWordWrap(true);
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->addWidget(label_);
    }
    // Each part is HTML-escaped before it goes into the rich-text label.
    QString html = QStringLiteral("<b>%1</b>").arg(HintTitle(w).toHtmlEscaped());
    const QString notes = HintNotes(w);
    if (!notes.isEmpty())
        html += QStringLiteral("<p style='margin-left:10px'>%1</p>").arg(notes.toHtmlEscaped());
    if (!HelpLine.isEmpty())
        html += QStringLiteral("<hr/><p>%1</p>").arg(HelpLine.toHtmlEscaped());
    label_->setText(html);
    label_->setMaximumWidth(300);
    popup_->setStyleSheet(
        QStringLiteral("QFrame#OfficeHintPopup { border: 1px solid %1;"
                       " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 %3); }"
                       "QLabel { color: %4; background: transparent; }")
            .arg(HintColorTo.darker(160).name(), HintColor.name(), HintColorTo.name(), TextColor.name()));
    // The popup is sized before positioning, so the clamp below uses its real width and height.
    popup_->adjustSize();
    // Example: a hint asked for at (100,100) opens at (102,118), below and right of the pointer.
    // Near the right or bottom of the available area it is pulled back so that it ends at the
    // edge.
    QPoint pos = globalPos + QPoint(2, 18);
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        pos.setX(qMin(pos.x(), area.right() - popup_->width()));
        pos.setY(qMin(pos.y(), area.bottom() - popup_->height()));
    }
    popup_->move(pos);
    popup_->show();
}

void TAdvOfficeHint::HideHint()
{
    if (popup_)
        popup_->hide();
}

bool TAdvOfficeHint::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (QWidget* owner = HintOwner(w)) {
            // Any plain tool tip already showing is closed, and returning true stops Qt from
            // showing one for this event.
            QToolTip::hideText();
            ShowHint(owner, static_cast<QHelpEvent*>(event)->globalPos());
            return true;
        }
        // A widget without a hint lets its plain tool tip proceed, while an earlier office hint is
        // closed.
        HideHint();
        break;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::WindowDeactivate:
        // Events on the popup itself do not close it.
        if (watched != popup_)
            HideHint();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
