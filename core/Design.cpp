#include "core/Design.h"

#include "widgets/AdvPanel.h"
#include "widgets/GlowButton.h"
#include "widgets/HistogramBox.h"
#include "widgets/NavBar.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLinearGradient>
#include <QListView>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <array>

// The blue scheme the main window starts with; its scheme switch overwrites all of these.
QColor DesignColor{0xDE, 0xE8, 0xF5};
QColor DesignColorTo{0xC4, 0xD6, 0xEE};
QColor DesignToolbarColor{0xE3, 0xEF, 0xFF};
QColor DesignToolbarColorTo{0xB4, 0xCD, 0xEE};
QColor DesignHotColor{0xFF, 0xF4, 0xCC};
QColor DesignHotColorTo{0xFF, 0xD3, 0x6B};
QColor DesignBorderColor{0x8D, 0xB2, 0xE3};
std::optional<TGlowButtonAppearance> DesignGlowAppearance;

QFont CreateMessageFont()
{
    // The platform theme's message-box font, which is what the system calls the message font.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::font("QMessageBox");
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

namespace {

QString Css(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// A linear gradient for style sheets; vertical runs top to bottom, else left to right.
QString CssGradient(const QColor& from, const QColor& to, bool vertical = true)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:%1, y2:%2, stop:0 %3, stop:1 %4)")
        .arg(vertical ? 0 : 1)
        .arg(vertical ? 1 : 0)
        .arg(Css(from), Css(to));
}

// Widgets whose style draws tabs, handles and headers from solid palette colours get their gradients
// through a style sheet. Only the part between the markers is ours, so a sheet that a form sets on
// the same widget survives a scheme switch.
void SetDesignSheet(QWidget* w, const QString& rules)
{
    static const QString begin = QStringLiteral("/*design*/");
    static const QString end = QStringLiteral("/*end design*/");
    QString sheet = w->styleSheet();
    const qsizetype from = sheet.indexOf(begin);
    const qsizetype to = sheet.indexOf(end);
    if (from >= 0 && to > from)
        sheet.remove(from, to + end.size() - from);
    w->setStyleSheet(sheet + begin + rules + end);
}

void SetBackground(QWidget* w, const QBrush& brush, QPalette::ColorRole role = QPalette::Window)
{
    QPalette pal = w->palette();
    pal.setBrush(role, brush);
    w->setPalette(pal);
    if (role == QPalette::Window)
        w->setAutoFillBackground(true);
}

// Top to bottom over the whole height of whatever the brush fills.
QBrush VerticalGradient(const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return QBrush(gradient);
}

bool IsPlainPanel(QWidget* w)
{
    // QLabel, the scroll areas and the splitter are frames too; only the plain containers count.
    const QMetaObject* meta = w->metaObject();
    return meta == &QFrame::staticMetaObject || meta == &QGroupBox::staticMetaObject;
}

void DesignPanel(QWidget* w)
{
    SetBackground(w, DesignColor);
    if (w->objectName() == QLatin1String("plHistogram"))
        w->setCursor(Qt::PointingHandCursor);
}

void DesignPageControl(QWidget* w)
{
    SetDesignSheet(w,
                   QStringLiteral("QTabWidget::pane { border: 1px solid %1; background: %2; }"
                                  "QTabBar::tab { background: %3; border: 1px solid %1; padding: 4px 10px; }"
                                  "QTabBar::tab:selected { background: %4; }")
                       .arg(Css(DesignBorderColor), Css(DesignColor),
                            CssGradient(DesignToolbarColor, DesignToolbarColorTo),
                            CssGradient(DesignHotColor, DesignHotColorTo)));
}

void DesignNavBar(QWidget* w)
{
    static_cast<TAdvNavBar*>(w)->SetBorderColor(DesignBorderColor);
}

void DesignForm(QWidget* w)
{
    SetBackground(w, DesignColor);
}

void DesignGlowButton(QWidget* w)
{
    static_cast<TAdvGlowButton*>(w)->SetAppearance(*DesignGlowAppearance);
}

// Dialogs' standard push buttons stand in for glow buttons and take the same appearance.
void DesignButton(QWidget* w)
{
    const TGlowButtonAppearance& a = *DesignGlowAppearance;
    SetDesignSheet(w,
                   QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 3px;"
                                  " color: %3; padding: 3px 12px; }"
                                  "QPushButton:hover { background: %4; color: %6; }"
                                  "QPushButton:pressed { background: %5; color: %6; }")
                       .arg(CssGradient(a.Color, a.ColorTo), Css(a.BorderColor), Css(a.TextColor),
                            CssGradient(a.ColorHot, a.ColorHotTo), CssGradient(a.ColorDown, a.ColorDownTo),
                            Css(a.TextColorHot.isValid() ? a.TextColorHot : a.TextColor)));
}

void DesignGrid(QWidget* w)
{
    const QString header = CssGradient(DesignToolbarColor, DesignToolbarColorTo);
    SetDesignSheet(w, QStringLiteral("QHeaderView::section { background: %1; }"
                                     "QTableCornerButton::section { background: %1; }")
                          .arg(header));
}

void DesignTree(QWidget* w)
{
    // A gradient brush instead of a screen-sized picture: it stretches over whatever the view's
    // viewport is, and is a plain colour when both ends are equal.
    SetBackground(w, VerticalGradient(DesignColor, DesignColorTo), QPalette::Base);
}

void DesignList(QWidget* w)
{
    SetBackground(w, DesignColor, QPalette::Base);
}

// The thumbnails were drawn over the old scheme's background: the list drops its decoded copies.
void DesignThumbList(QWidget* w)
{
    DesignList(w);
    static_cast<TThumbListView*>(w)->DesignApplied();
}

void DesignSplitter(QWidget* w)
{
    const bool vertical = static_cast<QSplitter*>(w)->orientation() == Qt::Vertical;
    SetDesignSheet(w, QStringLiteral("QSplitter::handle { background: %1; }"
                                     "QSplitter::handle:hover { background: %2; }")
                          .arg(CssGradient(DesignToolbarColor, DesignToolbarColorTo, vertical),
                               CssGradient(DesignHotColor, DesignHotColorTo, vertical)));
}

struct TDesignRule
{
    bool (*Matches)(QWidget*);
    void (*Apply)(QWidget*);
};

// The first matching row decides; our own widgets come before the standard class they derive from.
// The ribbon (pager, pages, toolbars), the status bar and the office hints have no row: the main
// window's scheme switch gives them the styles of its stylers instead.
const std::array<TDesignRule, 13> DesignRules{{
    {[](QWidget* w) { return qobject_cast<TAdvPanel*>(w) != nullptr; }, DesignPanel},
    {IsPlainPanel, DesignPanel},
    {[](QWidget* w) { return qobject_cast<QTabWidget*>(w) != nullptr; }, DesignPageControl},
    {[](QWidget* w) { return qobject_cast<TAdvNavBar*>(w) != nullptr; }, DesignNavBar},
    {[](QWidget* w) { return w->isWindow() || qobject_cast<QDialog*>(w) != nullptr; }, DesignForm},
    {[](QWidget* w) { return DesignGlowAppearance && qobject_cast<TAdvGlowButton*>(w) != nullptr; },
     DesignGlowButton},
    {[](QWidget* w) { return DesignGlowAppearance && qobject_cast<QPushButton*>(w) != nullptr; },
     DesignButton},
    {[](QWidget* w) { return qobject_cast<QTableView*>(w) != nullptr; }, DesignGrid},
    {[](QWidget* w) { return qobject_cast<QTreeView*>(w) != nullptr; }, DesignTree},
    {[](QWidget* w) { return qobject_cast<TThumbListView*>(w) != nullptr; }, DesignThumbList},
    {[](QWidget* w) { return qobject_cast<QListView*>(w) != nullptr; }, DesignList},
    {[](QWidget* w) { return qobject_cast<QSplitter*>(w) != nullptr; }, DesignSplitter},
    {[](QWidget* w) { return qobject_cast<THistogramBox*>(w) != nullptr; }, DesignForm},
}};

void ApplyFont(QWidget* w, const QFont& messageFont)
{
    // The message font replaces family and size; a label made bold or italic stays so.
    const QFont own = w->font();
    QFont font = messageFont;
    font.setWeight(own.weight());
    font.setItalic(own.italic());
    font.setUnderline(own.underline());
    font.setStrikeOut(own.strikeOut());
    w->setFont(font);
}

void ApplyDesignTo(QWidget* control, const QFont& messageFont)
{
    ApplyFont(control, messageFont);
    for (const TDesignRule& rule : DesignRules) {
        if (rule.Matches(control)) {
            rule.Apply(control);
            break;
        }
    }
    // Windows owned by this one (dialogs, the wait form) are not part of its control tree.
    for (QObject* child : control->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow())
            ApplyDesignTo(w, messageFont);
    }
}

} // namespace

void ApplyDesign(QWidget* control)
{
    if (!control)
        return;
    ApplyDesignTo(control, CreateMessageFont());
}
