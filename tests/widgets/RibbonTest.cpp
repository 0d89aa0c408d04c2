// The ribbon, navigation bar, glow button, office hints and status bar as the main window uses them.
#include "widgets/GlowButton.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <gtest/gtest.h>

// The first page added becomes the active one. The check below uses the pager's own button pointer
// to read its colours after each style change.
TEST(ToolBarPager, PagesSwitchByTabAndStyleRecoloursEveryButton)
{
    TAdvToolBarPager pager;
    auto* first = new TAdvPage;
    first->Caption = "Write";
    auto* bar = new TAdvToolBar;
    auto* button = new TAdvGlowButton;
    bar->AddButton(button);
    first->AddToolBar(bar);
    auto* second = new TAdvPage;
    second->Caption = "Tools";
    pager.AddPage(first);
    pager.AddPage(second);
    pager.resize(600, 116);
    // Shown, because isVisible is false for every child of a hidden top-level widget.
    pager.show();

    EXPECT_EQ(pager.ActivePage(), first);
    // The spy is made after the pages are added, so it counts only the switch below.
    QSignalSpy changed(&pager, &TAdvToolBarPager::ActivePageChanged);
    pager.SetActivePage(second);
    EXPECT_EQ(pager.ActivePage(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    ASSERT_EQ(changed.count(), 1);

    // Tabs follow renamed pages (a language switch).
    first->Caption = "Schreiben";
    // The tab text is checked only after this call, which carries the renamed caption to the tab
    // bar.
    pager.UpdatePageCaptions();
    EXPECT_EQ(pager.findChild<QTabBar*>()->tabText(0), "Schreiben");

    // Two styles are applied in turn, so a button that kept the first style's colours fails on the
    // second.
    for (TOfficeStyle style : {TOfficeStyle::Office2007Obsidian, TOfficeStyle::WindowsXP}) {
        pager.SetStyle(style);
        EXPECT_EQ(button->Appearance().ColorDown, OfficeColors(style).Glow.ColorDown);
        EXPECT_EQ(button->Appearance().TextColor, OfficeColors(style).TextColor);
    }
}

TEST(NavBar, OnePanelShowsAtATimeAndTheHeaderNamesIt)
{
    TAdvNavBar nav;
    QList<TAdvNavBarPanel*> panels;
    for (const char* caption : {"Maker Notes", "IPTC Info", "EXIF Info", "Main Info"}) {
        auto* panel = new TAdvNavBarPanel;
        panel->SetCaption(caption);
        nav.AddPanel(panel);
        panels.append(panel);
    }
    nav.resize(300, 400);
    nav.show();
    QSignalSpy changed(&nav, &TAdvNavBar::Changed);

    // Each step holds the index asked for, the index expected afterwards and the total Changed
    // signals so far. Asking for 3 again sends nothing, 7 and -1 leave panel 3 active, and only
    // the switch to 1 sends a second signal.
    struct Step
    {
        int Index;
        int Expected;
        int Signals;
    } steps[] = {{3, 3, 1}, {3, 3, 1}, {7, 3, 1}, {-1, 3, 1}, {1, 1, 2}};
    for (const Step& s : steps) {
        nav.SetActiveTabIndex(s.Index);
        EXPECT_EQ(nav.ActiveTabIndex(), s.Expected) << s.Index;
        EXPECT_TRUE(panels[s.Expected]->isVisible());
        // The header label is found by its object name "NavBarHeader".
        EXPECT_EQ(nav.findChild<QLabel*>("NavBarHeader")->text(), panels[s.Expected]->Caption());
        EXPECT_EQ(changed.count(), s.Signals);
    }

    // The panel buttons switch too, and the active one stays checked when clicked again.
    auto* button = nav.findChild<QToolButton*>("NavBarButton2");
    // Button names are "NavBarButton" plus the panel index, so this button belongs to "EXIF Info".
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(nav.ActiveTabIndex(), 2);
    // A second click on the active button must neither uncheck it nor send Changed again, so the
    // count stays at 3.
    button->click();
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(changed.count(), 3);

    // A caption change (a language switch) reaches the header and the button.
    panels[2]->SetCaption("EXIF");
    EXPECT_EQ(button->text(), "EXIF");
    EXPECT_EQ(nav.findChild<QLabel*>("NavBarHeader")->text(), "EXIF");
}

TEST(GlowButton, PaintsTheGradientOfItsState)
{
    // The host fills its background with white, so a flat button at rest leaves the sampled pixel
    // white.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.setPalette(pal);
    auto* button = new TAdvGlowButton(&host);
    button->setCheckable(true);
    button->setGeometry(0, 0, 60, 40);
    TGlowButtonAppearance a = OfficeColors(TOfficeStyle::Office2003Blue).Glow;
    // Each gradient has the same colour at both ends, so any fill pixel must match exactly: red at
    // rest, green when checked.
    a.Color = a.ColorTo = Qt::red;
    a.ColorDown = a.ColorDownTo = Qt::green;
    button->SetAppearance(a);
    host.resize(60, 40);
    host.show();

    // Pixel (4, 20) lies inside the 60 by 40 button, near its left edge and at half its height.
    // grab renders the host together with its child.
    auto pixel = [&] { return host.grab().toImage().pixelColor(4, 20); };
    EXPECT_EQ(pixel(), QColor(Qt::white)) << "a flat button at rest shows its parent";
    // The first check passes only if a new button starts flat.
    button->SetFlat(false);
    EXPECT_EQ(pixel(), QColor(Qt::red));
    button->setChecked(true);
    EXPECT_EQ(pixel(), QColor(Qt::green));
}

TEST(OfficeHint, ShowsTitleNotesAndHelpLineForWidgetsWithAHint)
{
    TAdvOfficeHint hint;
    hint.HelpLine = "Press F1 for more help.";
    QWidget toolbar;
    // inherits has no tool tip of its own, so its hint must come from the toolbar's SetHint, while
    // own carries a plain tool tip.
    auto* inherits = new TAdvGlowButton(&toolbar);
    auto* own = new TAdvGlowButton(&toolbar);
    own->setToolTip("Save the file");
    TAdvOfficeHint::SetHint(&toolbar, "Clipboard", "Copy, cut and paste");
    toolbar.show();

    // sendEvent delivers the tool-tip event at once, so the popup can be checked right after.
    QHelpEvent onInherits(QEvent::ToolTip, QPoint(1, 1), inherits->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(inherits, &onInherits);
    ASSERT_NE(hint.Popup(), nullptr);
    const QString text = hint.Popup()->findChild<QLabel*>()->text();
    EXPECT_TRUE(text.contains("<b>Clipboard</b>"));
    EXPECT_TRUE(text.contains("Copy, cut and paste"));
    EXPECT_TRUE(text.contains("Press F1 for more help."));

    // A button's own plain hint wins over the toolbar's office hint.
    QHelpEvent onOwn(QEvent::ToolTip, QPoint(1, 1), own->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(own, &onOwn);
    // With no popup, the button's plain tool tip was used instead of the office hint.
    EXPECT_EQ(hint.Popup(), nullptr);
}

TEST(OfficeStatusBar, ProgressPanelShowsAClampedPercentageOrNothing)
{
    TAdvOfficeStatusBar bar;
    // A text panel is added first, so the progress panel's index is 1, not 0.
    bar.AddPanel(TStatusPanelKind::Text, 200, true, false);
    const int progress = bar.AddPanel(TStatusPanelKind::Progress, 95, false, true);
    // A position of -1 clears the panel and 130 is clamped to 100%. The final -1 shows that a
    // panel that has shown progress can go back to empty.
    struct Row
    {
        int Position;
        const char* Text;
    } rows[] = {{-1, ""}, {0, "0%"}, {57, "57%"}, {130, "100%"}, {-1, ""}};
    for (const Row& r : rows) {
        bar.SetProgress(progress, r.Position);
        EXPECT_EQ(bar.PanelText(progress), r.Text) << r.Position;
    }
    // Only two panels exist, and an index beyond them gives a null label.
    EXPECT_EQ(bar.PanelLabel(5), nullptr);
}

TEST(OfficeStyles, EveryTextOfEveryStyleIsReadOnItsBackground)
{
    using S = TOfficeStyle;
    // SCOPED_TRACE puts the style's number into every failure inside the loop.
    for (const S style :
         {S::Office2007Luna, S::Office2007Obsidian, S::Office2007Silver, S::Office2003Blue,
          S::Office2003Olive, S::Office2003Silver, S::Office2003Classic, S::OfficeXP, S::WindowsXP}) {
        SCOPED_TRACE(int(style));
        const TOfficeColors c = OfficeColors(style);
        const TGlowButtonAppearance& g = c.Glow;
        const struct
        {
            const char* what;
            QColor text;
            std::vector<QColor> backgrounds;
        } pairs[] = {
            {"bar and panel text", c.TextColor, {c.Color, c.ColorTo, c.PageColor, c.PageColorTo}},
            {"caption text", c.CaptionTextColor, {c.CaptionColor, c.CaptionColorTo}},
            {"resting button", g.TextColor, {g.Color, g.ColorTo}},
            {"hot or down button", g.TextColorHot, {g.ColorHot, g.ColorHotTo, g.ColorDown, g.ColorDownTo}},
        };
        // Each text colour is checked against each background it is drawn on, including both ends
        // of every gradient.
        for (const auto& p : pairs) {
            for (const QColor& background : p.backgrounds)
                EXPECT_GE(Contrast(p.text, background), MinTextContrast)
                    << p.what << ": " << p.text.name().toStdString() << " on "
                    << background.name().toStdString();
        }

        // What is painted: a checked button's caption and the status bar's link.
        TAdvGlowButton button;
        button.SetAppearance(g);
        button.setCheckable(true);
        button.setChecked(true);
        button.setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Wide capital letters fill much of the button, so row 15 crosses the caption.
        button.setText("WWWWWWWW");
        button.resize(120, 30);
        const QImage shot = button.grab().toImage();
        double best = 1;
        // Pixel (2, 15), near the left edge, stands for the background. The highest contrast of
        // any pixel in row 15 against it is taken as the caption's.
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, Contrast(shot.pixelColor(x, 15), shot.pixelColor(2, 15)));
        EXPECT_GE(best, MinTextContrast) << "checked button caption";

        TAdvOfficeStatusBar bar;
        bar.AddPanel(TStatusPanelKind::Text, 200, true, false);
        bar.SetStyle(style);
        bar.SetPanelText(0, "Go to <a href=\"https://example.org\">example.org</a>");
        const QLabel* label = bar.PanelLabel(0);
        ASSERT_TRUE(label);
        // The link colour is checked against both ends of the bar's gradient, since the label can
        // sit over either.
        EXPECT_GE(Contrast(label->palette().color(QPalette::Link), c.Color), MinTextContrast) << "link";
        EXPECT_GE(Contrast(label->palette().color(QPalette::Link), c.ColorTo), MinTextContrast) << "link";
    }
}
