/*
 * Tests that the colour scheme kept in the Design globals reaches forms and their controls. A form
 * made with TfmParent::Create takes the current scheme, ApplyDesign re-colours one form, and
 * ApplyDesignToRegistered re-colours forms made earlier. Most checks grab the painted form and
 * compare a pixel with a solid scheme colour within a small tolerance; others check fonts,
 * cursors, a form's own style sheet, glow button appearance and the navigation bar border. The
 * fixture saves and restores every scheme global around each test and keeps a TThreadSync in
 * ThreadSync while it runs.
 */
#include "core/Design.h"

#include "GuiTestApp.h"
#include "core/ParentForm.h"
#include "core/ThreadSyncObj.h"
#include "widgets/AdvPanel.h"
#include "widgets/GlowButton.h"
#include "widgets/HistogramBox.h"
#include "widgets/NavBar.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A dialog with one of each kind of control the scheme colours.
class SampleForm : public TfmParent
{
public:
    // Fixed geometries inside a 600 by 400 form let each test name the exact point it samples.
    explicit SampleForm(QWidget* owner = nullptr) : TfmParent(owner)
    {
        resize(600, 400);
        panel = new QFrame(this);
        panel->setGeometry(0, 0, 100, 100);
        histogram = new TAdvPanel(this);
        histogram->setObjectName("plHistogram");
        histogram->SetFullHeight(50);
        histogram->setGeometry(0, 100, 100, 50);
        // The histogram box sits in the panel's body, not directly on the form.
        histogramBox = new THistogramBox(histogram->Body());
        histogramBox->setGeometry(0, 0, 100, 25);
        // A bold label lets the font test check that applying the message font keeps a control's
        // own weight.
        bold = new QLabel("bold", panel);
        QFont f = bold->font();
        f.setBold(true);
        bold->setFont(f);
        tabs = new QTabWidget(this);
        tabs->setGeometry(100, 0, 250, 150);
        tabs->addTab(new QWidget, "One");
        tabs->addTab(new QWidget, "Two");
        tree = new QTreeWidget(this);
        tree->setGeometry(0, 150, 200, 250);
        tree->setHeaderHidden(true);
        // Without a frame the viewport fills the whole control.
        tree->setFrameShape(QFrame::NoFrame);
        list = new QListWidget(this);
        list->setGeometry(200, 150, 150, 250);
        list->setFrameShape(QFrame::NoFrame);
        grid = new QTableWidget(3, 2, this);
        grid->setGeometry(350, 0, 250, 150);
        splitter = new QSplitter(Qt::Horizontal, this);
        splitter->setGeometry(350, 150, 250, 250);
        // A wide handle leaves room to sample its middle pixel.
        splitter->setHandleWidth(8);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
    }
    void ApplyLanguage() override {}

    QFrame* panel;
    TAdvPanel* histogram;
    THistogramBox* histogramBox;
    QLabel* bold;
    QTabWidget* tabs;
    QTreeWidget* tree;
    QListWidget* list;
    QTableWidget* grid;
    QSplitter* splitter;
};

// A dialog with our own widgets the scheme colours.
class OwnWidgetsForm : public TfmParent
{
public:
    explicit OwnWidgetsForm(QWidget* owner = nullptr) : TfmParent(owner)
    {
        resize(300, 300);
        button = new TAdvGlowButton(this);
        button->setGeometry(0, 0, 80, 24);
        navBar = new TAdvNavBar(this);
        navBar->setGeometry(100, 0, 200, 300);
        // The test later finds this panel's button by the name NavBarButton0.
        auto* panel = new TAdvNavBarPanel;
        panel->SetCaption("Folders");
        navBar->AddPanel(panel);
    }
    void ApplyLanguage() override {}

    TAdvGlowButton* button;
    TAdvNavBar* navBar;
};

// Compares the eight appearance colours the tests set through a scheme.
bool SameAppearance(const TGlowButtonAppearance& a, const TGlowButtonAppearance& b)
{
    return a.Color == b.Color && a.ColorTo == b.ColorTo && a.ColorHot == b.ColorHot &&
           a.ColorHotTo == b.ColorHotTo && a.ColorDown == b.ColorDown && a.ColorDownTo == b.ColorDownTo &&
           a.BorderColor == b.BorderColor && a.TextColor == b.TextColor;
}

struct Scheme
{
    QColor Color, ColorTo, Toolbar, ToolbarTo, Hot, HotTo, Border;
};

// Writes all seven scheme colours into the Design globals at once.
void SetScheme(const Scheme& s)
{
    DesignColor = s.Color;
    DesignColorTo = s.ColorTo;
    DesignToolbarColor = s.Toolbar;
    DesignToolbarColorTo = s.ToolbarTo;
    DesignHotColor = s.Hot;
    DesignHotColorTo = s.HotTo;
    DesignBorderColor = s.Border;
}

// Plain colours (each gradient from a colour to itself) make every painted point predictable.
const Scheme Solid{QColor(200, 30, 30), QColor(200, 30, 30), QColor(30, 30, 200), QColor(30, 30, 200),
                   QColor(30, 200, 30), QColor(30, 200, 30), QColor(0, 0, 0)};
// Differs from Solid in every colour but the border, so a control still painted in Solid fails the
// Near check.
const Scheme Other{QColor(250, 240, 10), QColor(250, 240, 10), QColor(10, 10, 10), QColor(10, 10, 10),
                   QColor(240, 0, 240),  QColor(240, 0, 240),  QColor(0, 0, 0)};

// Allows a difference of 3 per channel, for the rounding of gradients and blending.
bool Near(QColor a, QColor b)
{
    constexpr int tolerance = 3;
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string Name(QColor c)
{
    return c.name().toStdString();
}

class DesignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GUI_APP();
        saved_ = {DesignColor,    DesignColorTo,    DesignToolbarColor, DesignToolbarColorTo,
                  DesignHotColor, DesignHotColorTo, DesignBorderColor};
        savedGlow_ = DesignGlowAppearance;
        ThreadSync = new TThreadSync;
    }
    void TearDown() override
    {
        SetScheme(saved_);
        DesignGlowAppearance = savedGlow_;
        delete ThreadSync;
        ThreadSync = nullptr;
    }

    // The colour at a point of a control, as the whole form paints it.
    static QColor At(QWidget* form, QWidget* control, QPoint p)
    {
        // Scaling the mapped point by the device pixel ratio makes it land on the right pixel of a
        // high-density grab.
        const QImage image = form->grab().toImage();
        return image.pixelColor(control->mapTo(form, p) * image.devicePixelRatio());
    }

private:
    Scheme saved_;
    QVariant savedGlow_;
};

} // namespace

// before is made under Solid and after under Other, with no ApplyDesign in between.
TEST_F(DesignTest, FormMadeAfterASchemeSwitchShowsTheNewColoursAtOnce)
{
    SetScheme(Solid);
    std::unique_ptr<SampleForm> before(TfmParent::Create<SampleForm>());
    SetScheme(Other);
    std::unique_ptr<SampleForm> after(TfmParent::Create<SampleForm>());

    EXPECT_EQ(after->palette().color(QPalette::Window), Other.Color);
    EXPECT_PRED2(Near, At(after.get(), after->panel, {50, 90}), Other.Color);
    // The earlier form keeps its colours until the main window re-colours the registered windows.
    EXPECT_PRED2(Near, At(before.get(), before->panel, {50, 90}), Solid.Color);
    ApplyDesignToRegistered();
    EXPECT_PRED2(Near, At(before.get(), before->panel, {50, 90}), Other.Color);
}

TEST_F(DesignTest, EachKindOfControlTakesItsSchemeColour)
{
    SetScheme(Solid);
    std::unique_ptr<SampleForm> form(TfmParent::Create<SampleForm>());
    form->tabs->setCurrentIndex(0);
    // Tab rectangles are read after selecting the first tab; 4 pixels in from a corner stays
    // inside the tab, off its edge.
    const QRect selectedTab = form->tabs->tabBar()->tabRect(0);
    const QRect otherTab = form->tabs->tabBar()->tabRect(1);
    const QRect header =
        QRect(0, 0, form->grid->horizontalHeader()->sectionSize(0), form->grid->horizontalHeader()->height());
    // The splitter's handle 1 is the one between its two panes.
    QSplitterHandle* handle = form->splitter->handle(1);

    struct Row
    {
        const char* What;
        QWidget* Control;
        QPoint Point;
        QColor Expected;
    } rows[] = {
        {"plain panel", form->panel, {90, 90}, Solid.Color},
        {"histogram box", form->histogramBox, {1, 1}, Solid.Color},
        {"form", form.get(), {595, 395}, Solid.Color},
        {"active tab", form->tabs->tabBar(), selectedTab.topLeft() + QPoint(4, 4), Solid.Hot},
        {"other tab", form->tabs->tabBar(), otherTab.topLeft() + QPoint(4, 4), Solid.Toolbar},
        {"tab page", form->tabs->widget(0), {20, 20}, Solid.Color},
        {"tree", form->tree->viewport(), {100, 200}, Solid.Color},
        {"list", form->list->viewport(), {100, 200}, Solid.Color},
        {"grid header", form->grid->horizontalHeader(), header.topLeft() + QPoint(3, 3), Solid.Toolbar},
        {"splitter", handle, {handle->width() / 2, handle->height() / 2}, Solid.Toolbar},
    };
    // One grab of the form serves every row.
    const QImage image = form->grab().toImage();
    for (const Row& row : rows) {
        const QColor got = image.pixelColor(row.Control->mapTo(form.get(), row.Point));
        EXPECT_PRED2(Near, got, row.Expected)
            << row.What << ": " << Name(got) << " not " << Name(row.Expected);
    }
}

TEST_F(DesignTest, TreeBackgroundIsAVerticalGradient)
{
    SetScheme(Solid);
    // The background runs from black to grey 240: near 0 at the top, about 120 halfway, above 230
    // on the last row.
    DesignColor = QColor(0, 0, 0);
    DesignColorTo = QColor(240, 240, 240);
    std::unique_ptr<SampleForm> form(TfmParent::Create<SampleForm>());
    QWidget* viewport = form->tree->viewport();
    const int h = viewport->height();
    const QColor top = At(form.get(), viewport, {100, 0});
    const QColor middle = At(form.get(), viewport, {100, h / 2});
    const QColor bottom = At(form.get(), viewport, {100, h - 1});
    EXPECT_LT(top.red(), 10) << Name(top);
    EXPECT_NEAR(middle.red(), 120, 10) << Name(middle);
    EXPECT_GT(bottom.red(), 230) << Name(bottom);
    // Left and right of one row agree: the gradient runs from top to bottom only.
    EXPECT_PRED2(Near, At(form.get(), viewport, {2, h / 2}), At(form.get(), viewport, {190, h / 2}));
}

TEST_F(DesignTest, ControlsTakeTheMessageFontAndKeepTheirOwnWeight)
{
    std::unique_ptr<SampleForm> form(TfmParent::Create<SampleForm>());
    const QFont message = CreateMessageFont();
    // The form, a plain control and the bold label all take the message font's family and size.
    for (QWidget* w : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->tree),
                       static_cast<QWidget*>(form->bold)}) {
        EXPECT_EQ(w->font().family(), message.family());
        EXPECT_EQ(w->font().pointSizeF(), message.pointSizeF());
    }
    EXPECT_TRUE(form->bold->font().bold());
    EXPECT_FALSE(form->tree->font().bold());
}

TEST_F(DesignTest, HistogramPanelGetsTheHandCursorAndOtherPanelsDoNot)
{
    std::unique_ptr<SampleForm> form(TfmParent::Create<SampleForm>());
    // A second scheme switch leaves the cursors unchanged.
    ApplyDesign(form.get()); // a second scheme switch changes nothing here
    EXPECT_EQ(form->histogram->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->panel->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DesignTest, SchemeSwitchKeepsAStyleSheetTheFormSetItself)
{
    SetScheme(Solid);
    std::unique_ptr<SampleForm> form(TfmParent::Create<SampleForm>());
    form->tabs->setStyleSheet(form->tabs->styleSheet() + "QTabBar::tab { min-width: 120px; }");
    SetScheme(Other);
    ApplyDesign(form.get());
    EXPECT_TRUE(form->tabs->styleSheet().contains("min-width: 120px"));
    // One marker block shows that a repeated switch replaces the scheme's own style sheet rules
    // instead of adding another copy.
    EXPECT_EQ(form->tabs->styleSheet().count("/*design*/"), 1);
    const QRect otherTab = form->tabs->tabBar()->tabRect(1);
    EXPECT_PRED2(Near, At(form.get(), form->tabs->tabBar(), otherTab.topLeft() + QPoint(4, 4)),
                 Other.Toolbar);
}

TEST_F(DesignTest, GlowButtonsAndNavigationBarTakeEverySchemeSwitch)
{
    std::unique_ptr<OwnWidgetsForm> form(TfmParent::Create<OwnWidgetsForm>());
    auto* navButton = form->navBar->findChild<QToolButton*>("NavBarButton0");
    ASSERT_TRUE(navButton);
    // Three styles in turn: each sets the glow appearance and border colour, then ApplyDesign must
    // pass both on to the button and the bar.
    for (TOfficeStyle style :
         {TOfficeStyle::Office2007Obsidian, TOfficeStyle::Office2003Olive, TOfficeStyle::WindowsXP}) {
        SCOPED_TRACE(int(style));
        const TOfficeColors colors = OfficeColors(style);
        DesignGlowAppearance = QVariant::fromValue(colors.Glow);
        DesignBorderColor = colors.BorderColor;
        ApplyDesign(form.get());
        EXPECT_TRUE(SameAppearance(form->button->Appearance(), colors.Glow));
        EXPECT_EQ(form->navBar->BorderColor(), colors.BorderColor);
        // The frame and the lines between the panel buttons are drawn in the new border colour.
        const int h = form->navBar->height();
        // The left edge at mid-height is the bar's frame, and the top row of the panel button is
        // the line between buttons.
        EXPECT_PRED2(Near, At(form.get(), form->navBar, {0, h / 2}), colors.BorderColor);
        EXPECT_PRED2(Near, At(form.get(), navButton, {navButton->width() / 2, 0}), colors.BorderColor);
    }

    // Without an appearance in the scheme a button keeps the one it has.
    const TGlowButtonAppearance kept = form->button->Appearance();
    // An empty value means the scheme has no glow appearance.
    DesignGlowAppearance = QVariant();
    ApplyDesign(form.get());
    EXPECT_TRUE(SameAppearance(form->button->Appearance(), kept));
}
