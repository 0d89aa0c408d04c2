#include "core/Design.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLinearGradient>
#include <QListView>
#include <QMetaClassInfo>
#include <QMetaProperty>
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
QVariant DesignGlowAppearance;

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
    w->setProperty("borderColor", DesignBorderColor);
}

void DesignForm(QWidget* w)
{
    SetBackground(w, DesignColor);
}

void DesignGlowButton(QWidget* w)
{
    w->setProperty("appearance", DesignGlowAppearance);
}

// One colour of the glow appearance by its property name; invalid when it has none.
QColor GlowColor(const char* name)
{
    const QMetaObject* meta = DesignGlowAppearance.metaType().metaObject();
    const int index = meta ? meta->indexOfProperty(name) : -1;
    if (index < 0)
        return {};
    return meta->property(index).readOnGadget(DesignGlowAppearance.constData()).value<QColor>();
}

// Dialogs' standard push buttons stand in for glow buttons and take the same appearance.
void DesignButton(QWidget* w)
{
    const QColor textHot = GlowColor("TextColorHot");
    SetDesignSheet(w, QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 3px;"
                                     " color: %3; padding: 3px 12px; }"
                                     "QPushButton:hover { background: %4; color: %6; }"
                                     "QPushButton:pressed { background: %5; color: %6; }")
                          .arg(CssGradient(GlowColor("Color"), GlowColor("ColorTo")),
                               Css(GlowColor("BorderColor")), Css(GlowColor("TextColor")),
                               CssGradient(GlowColor("ColorHot"), GlowColor("ColorHotTo")),
                               CssGradient(GlowColor("ColorDown"), GlowColor("ColorDownTo")),
                               Css(textHot.isValid() ? textHot : GlowColor("TextColor"))));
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
    QMetaObject::invokeMethod(w, "DesignApplied");
}

void DesignSplitter(QWidget* w)
{
    const bool vertical = static_cast<QSplitter*>(w)->orientation() == Qt::Vertical;
    SetDesignSheet(w, QStringLiteral("QSplitter::handle { background: %1; }"
                                     "QSplitter::handle:hover { background: %2; }")
                          .arg(CssGradient(DesignToolbarColor, DesignToolbarColorTo, vertical),
                               CssGradient(DesignHotColor, DesignHotColorTo, vertical)));
}

// A widget class of our own names the part of the scheme it takes in its class info "DesignRole".
QLatin1StringView DesignRole(const QWidget* w)
{
    const QMetaObject* meta = w->metaObject();
    const int index = meta->indexOfClassInfo("DesignRole");
    return index < 0 ? QLatin1StringView() : QLatin1StringView(meta->classInfo(index).value());
}

struct TDesignRule
{
    // Our own widgets by their role; the standard classes, with no role, by Matches.
    const char* Role;
    bool (*Matches)(QWidget*);
    void (*Apply)(QWidget*);
};

bool Any(QWidget*)
{
    return true;
}

// The first matching row decides; our own widgets come before the standard class they derive from.
// The ribbon (pager, pages, toolbars), the status bar and the office hints have no row: the main
// window's scheme switch gives them the styles of its stylers instead.
const std::array<TDesignRule, 12> DesignRules{{
    {"Panel", Any, DesignPanel},
    {nullptr, IsPlainPanel, DesignPanel},
    {nullptr, [](QWidget* w) { return qobject_cast<QTabWidget*>(w) != nullptr; }, DesignPageControl},
    {"NavBar", Any, DesignNavBar},
    {nullptr, [](QWidget* w) { return w->isWindow() || qobject_cast<QDialog*>(w) != nullptr; }, DesignForm},
    {"GlowButton", [](QWidget*) { return DesignGlowAppearance.isValid(); }, DesignGlowButton},
    {nullptr,
     [](QWidget* w) { return DesignGlowAppearance.isValid() && qobject_cast<QPushButton*>(w) != nullptr; },
     DesignButton},
    {nullptr, [](QWidget* w) { return qobject_cast<QTableView*>(w) != nullptr; }, DesignGrid},
    {nullptr, [](QWidget* w) { return qobject_cast<QTreeView*>(w) != nullptr; }, DesignTree},
    {"ThumbList", Any, DesignThumbList},
    {nullptr, [](QWidget* w) { return qobject_cast<QListView*>(w) != nullptr; }, DesignList},
    {nullptr, [](QWidget* w) { return qobject_cast<QSplitter*>(w) != nullptr; }, DesignSplitter},
}};

bool RuleMatches(const TDesignRule& rule, QWidget* w)
{
    if (rule.Role && DesignRole(w) != QLatin1StringView(rule.Role))
        return false;
    return rule.Matches(w);
}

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
        if (RuleMatches(rule, control)) {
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
