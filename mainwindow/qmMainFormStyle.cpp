// The colour schemes: each sets the styles of the main window's stylers, copies the design colours
// from them, and re-colours the main window and every registered window.
#include "base/MultiLang.h"
#include "core/Design.h"
#include "core/ParentForm.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrTree.h"
#include "widgets/GlowButton.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

#include <QMenu>

using S = TOfficeStyle;

// Rows are picked by the scheme index that is stored in state and carried in each scheme action's
// data. XPScheme and the index 1 test in ApplyColorScheme rely on row positions, so reordering
// rows changes which scheme gets those overrides. The Classic and XP rows are the only ones that
// mix styles.
const TColorSchemeRow ColorSchemes[ColorSchemeCount] = {
    {"cap_luna", "miLuna", S::Office2007Luna, S::Office2007Luna, S::Office2007Luna, S::Office2007Luna,
     S::Office2007Luna, S::Office2007Luna, S::Office2007Luna},
    {"cap_obsidian", "miObsidian", S::Office2007Obsidian, S::Office2007Obsidian, S::Office2007Obsidian,
     S::Office2007Obsidian, S::Office2007Obsidian, S::Office2007Obsidian, S::Office2007Obsidian},
    {"cap_blue", "miBlue", S::Office2003Blue, S::Office2003Blue, S::Office2003Blue, S::Office2003Blue,
     S::Office2003Blue, S::Office2003Blue, S::Office2003Blue},
    {"cap_olive", "miOlive", S::Office2003Olive, S::Office2003Olive, S::Office2003Olive, S::Office2003Olive,
     S::Office2003Olive, S::Office2003Olive, S::Office2003Olive},
    {"cap_classic", "miClassic", S::Office2003Classic, S::Office2003Silver, S::Office2003Silver,
     S::Office2003Classic, S::Office2003Classic, S::Office2003Classic, S::Office2003Classic},
    {"cap_xp", "miXP", S::WindowsXP, S::OfficeXP, S::OfficeXP, S::WindowsXP, S::WindowsXP, S::WindowsXP,
     S::WindowsXP},
    {"cap_silver", "miSilver", S::Office2007Silver, S::Office2007Silver, S::Office2007Silver,
     S::Office2007Silver, S::Office2007Silver, S::Office2007Silver, S::Office2007Silver},
};

namespace {

// Position of the "cap_xp" row in ColorSchemes. It must move with that row.
constexpr int XPScheme = 5;

// Builds a Qt style sheet from the style's office colours. Color is the background, TextColor is
// the text, BorderColor is used for both the border and the separator (%3 twice), HotColor is the
// selected background with black text, and ColorTo darkened by darker(150) is the disabled text.
QString MenuSheet(TOfficeStyle style)
{
    const TOfficeColors c = OfficeColors(style);
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }"
                          "QMenu::item { padding: 4px 24px 4px 24px; }"
                          "QMenu::item:selected { background: %4; color: #000000; }"
                          "QMenu::item:disabled { color: %5; }"
                          "QMenu::separator { height: 1px; background: %3; margin: 2px 6px; }")
        .arg(CssColor(c.Color), CssColor(c.TextColor), CssColor(c.BorderColor), CssColor(c.HotColor),
             CssColor(c.ColorTo.darker(150)));
}

} // namespace

// The result is empty for an index past the table or when no language object exists.
// gbtnColorSchemeDropDown compares against this text, so an empty caption leaves no menu item
// checked.
QString TfmMain::ColorSchemeName(uint8_t index)
{
    if (index >= ColorSchemeCount || !LangObj)
        return {};
    return LangObj->Translate(QString::fromLatin1(ColorSchemes[index].CaptionKey));
}

// Must run after the stylers are set. The four popup menus take the menu styler, and the preview
// menu takes its own styler.
void TfmMain::StyleMenus()
{
    for (QMenu* menu : {pmScheme, pmLanguages, pmPrev, pmNext})
        menu->setStyleSheet(MenuSheet(state_.Stylers.mnStyler));
    AdvPreviewMenu1->setStyleSheet(MenuSheet(state_.Stylers.pmStyler));
}

// The index is stored and shown before it is range-checked, so a bad stored value still reaches
// the state and the button caption.
void TfmMain::ApplyColorScheme(uint8_t index)
{
    state_.ColorScheme = index;
    ribbon_.gbtnColorScheme->setText(ColorSchemeName(index));

    // A stored index outside the table changes no style, and is written back as it is.
    if (index < ColorSchemeCount) {
        const TColorSchemeRow& row = ColorSchemes[index];
        state_.Stylers.tbStyler = row.Toolbar;
        state_.Stylers.mnStyler = row.Menu;
        state_.Stylers.pmStyler = row.PreviewMenu;
        state_.Stylers.sbStyler = row.StatusBar;
        state_.Stylers.NavBarStyle = row.NavBar;
        state_.Stylers.opStyler = row.Pager;
        // The panel colours are copied here rather than read later, so the XP overrides below
        // change only this copy.
        state_.Stylers.plStyler.Colors = OfficeColors(row.Panel);
        state_.Stylers.plStyler.Bevels = true;
        // The XP scheme gets a flat panel with a grey caption and black caption text in place of
        // its style's own colours.
        if (index == XPScheme) {
            state_.Stylers.plStyler.Bevels = false;
            state_.Stylers.plStyler.Colors.CaptionTextColor = Qt::black;
            state_.Stylers.plStyler.Colors.CaptionColor = QColor(192, 192, 192);
            state_.Stylers.plStyler.Colors.CaptionColorTo = QColor(197, 192, 192);
        }
        ribbon_.tbPager->SetStyle(state_.Stylers.tbStyler);
        StatusBar->SetStyle(state_.Stylers.sbStyler);
        AdvNavBar->SetStyle(state_.Stylers.NavBarStyle);
        StyleMenus();
        FolderTree->SetCaptionColors(state_.Stylers.plStyler.Colors);
    }

    // These colours come from the styler rather than the row. For an out-of-range index the hint
    // and design colours therefore repeat the previous scheme's toolbar.
    const TOfficeColors tb = OfficeColors(state_.Stylers.tbStyler);
    ohStyler->HintColor = tb.Color;
    ohStyler->HintColorTo = tb.ColorTo;
    ohStyler->TextColor = tb.TextColor;
    // Row 1 (Obsidian) gets a light caption text colour; every other scheme gets blue.
    ribbon_.tbPager->SetCaptionTextColor(index == 1 ? QColor(240, 240, 255) : QColor(Qt::blue));

    // All the Design globals must be set before ReapplyDesign, because it reads them.
    DesignColor = state_.Stylers.plStyler.Colors.Color;
    DesignColorTo = state_.Stylers.plStyler.Colors.ColorTo;
    DesignToolbarColor = tb.Color;
    DesignToolbarColorTo = tb.ColorTo;
    DesignHotColor = tb.HotColor;
    DesignHotColorTo = tb.HotColorTo;
    DesignGlowAppearance = QVariant::fromValue(tb.Glow);
    DesignBorderColor = tb.BorderColor;
    // ApplyDesign gives the navigation bar its border and every glow button this appearance.
    ReapplyDesign();
}

// The main window is styled first, then every window registered for the design.
void TfmMain::ReapplyDesign()
{
    ApplyDesign(this);
    ApplyDesignToRegistered();
}

// Matches by translated caption with '&' accelerator markers stripped, so an item whose text
// differs from the caption stays unchecked.
void TfmMain::gbtnColorSchemeDropDown()
{
    const QString current = ColorSchemeName(state_.ColorScheme);
    for (QAction* item : pmScheme->actions())
        item->setChecked(item->text().remove(QLatin1Char('&')) == current);
}

// Shared by every scheme action. Data that is not an integer converts to 0 and selects the first
// row.
void TfmMain::miLunaClick(QAction* sender)
{
    ApplyColorScheme(uint8_t(sender->data().toInt()));
}

// AnimationInterval is a static member, so the toggle affects every glow button at once: 50 while
// checked, 1 otherwise.
void TfmMain::GlowBtnClick()
{
    TAdvGlowButton::AnimationInterval = ribbon_.gbtnGlow->isChecked() ? 50 : 1;
}
