#include "core/MesssagDlg.h"

#include "core/Design.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <array>
#include <memory>

// The icons are compiled into this static library; without a reference from code the linker would
// drop them.
static void InitIconResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace {

struct TKindRow
{
    const char* Icon;
    const char* CaptionKey;
};

constexpr std::array<TKindRow, 4> Kinds{{
    {"WARNING48", "cap_warning"},
    {"ERROR48", "cap_error"},
    {"INFORMATION48", "cap_information"},
    {"UNKNOWN48", "cap_confirm"},
}};

struct TButtonRow
{
    TMsgDlgButtons Bit;
    const char* CaptionKey;
    int Result;
};

constexpr std::array<TButtonRow, 11> ButtonRows{{
    {MsgBtnYes, "cap_yes", MsgResultYes},
    {MsgBtnNo, "cap_no", MsgResultNo},
    {MsgBtnOk, "cap_ok", MsgResultOk},
    {MsgBtnCancel, "cap_cancel", MsgResultCancel},
    {MsgBtnAbort, "cap_abort", MsgResultAbort},
    {MsgBtnRetry, "cap_retry", MsgResultRetry},
    {MsgBtnIgnore, "cap_ignore", MsgResultIgnore},
    {MsgBtnAll, "cap_all", MsgResultAll},
    {MsgBtnNoToAll, "cap_notoall", MsgResultNoToAll},
    {MsgBtnYesToAll, "cap_yestoall", MsgResultYesToAll},
    {MsgBtnHelp, "cap_help", MsgResultOk}, // help closes the box like ok
}};

constexpr int DesignClientWidth = 402;
constexpr int DesignClientHeight = 160;
constexpr QRect LabelRect{120, 7, 265, 57};
constexpr QRect IconRect{14, 8, 48, 48};
constexpr int CheckPanelHeight = 32;
constexpr int ButtonMinWidth = 100;
constexpr int ButtonMinHeight = 25;
constexpr int ButtonGap = 10;
constexpr int ButtonBottomGap = 8;

// Width of the button row from button i to the last, each with the gap after it.
int RowWidth(const QList<QPushButton*>& buttons, qsizetype from)
{
    int sum = 0;
    for (qsizetype i = from; i < buttons.size(); ++i)
        sum += buttons[i]->width() + ButtonGap;
    return sum;
}

void CentreOnMainWindow(QWidget* w)
{
    if (QWidget* main = ApplicationMainWindow(); main && main->isVisible())
        w->move(main->frameGeometry().center() - w->rect().center());
}

} // namespace

TfmDlg::TfmDlg(QWidget* owner) : TfmParent(owner)
{
    InitIconResources();
    setObjectName(QStringLiteral("fmDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QApplication::applicationDisplayName());
    resize(DesignClientWidth, DesignClientHeight);

    plMain = new QFrame(this);
    plMain->setObjectName(QStringLiteral("plMain"));

    Label1 = new QLabel(plMain);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // Texts name files, and a name may hold anything, markup too: it is shown as typed.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(LabelRect);

    AdvGlowButton1 = new QLabel(plMain);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setAlignment(Qt::AlignCenter);
    AdvGlowButton1->setGeometry(IconRect);

    plCheck = new QFrame(this);
    plCheck->setObjectName(QStringLiteral("plCheck"));
    plCheck->hide();

    cbDlg = new QCheckBox(plCheck);
    cbDlg->setObjectName(QStringLiteral("cbDlg"));

    PlaceControls();
}

void TfmDlg::SetKind(int kind)
{
    if (kind >= 0 && kind < int(Kinds.size())) {
        // A missing picture leaves the icon empty; the box still shows.
        AdvGlowButton1->setPixmap(QPixmap(QStringLiteral(":/icons/%1").arg(Kinds[kind].Icon)));
        setWindowTitle(LangText(Kinds[kind].CaptionKey));
    }
    cbDlg->setText(LangText("cap_not_sho_again"));
    AdvGlowButton1->setVisible(kind != MsgKindNone);
}

void TfmDlg::SetButtons(TMsgDlgButtons buttons)
{
    for (const TButtonRow& row : ButtonRows) {
        if (!(buttons & row.Bit))
            continue;
        auto* button = new QPushButton(LangText(row.CaptionKey), plMain);
        button->setObjectName(QStringLiteral("btn_") + QLatin1String(row.CaptionKey + 4));
        button->setFocusPolicy(Qt::StrongFocus);
        const int result = row.Result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        Buttons.append(button);
    }
    // The design first, so that the sizes below are those of the final font and look.
    ApplyDesign(this);
    for (QPushButton* button : Buttons) {
        const QSize hint = button->sizeHint();
        button->resize(std::max(ButtonMinWidth, hint.width()), std::max(ButtonMinHeight, hint.height()));
        button->show();
    }
    // Too narrow for the row: widen so that the first button stands 10 pixels from the left edge.
    if (width() < RowWidth(Buttons, 0) + ButtonGap)
        resize(RowWidth(Buttons, 0) + ButtonGap, height());
    PlaceControls();
    if (!Buttons.isEmpty())
        Buttons.first()->setFocus();
}

void TfmDlg::SetText(const QString& text)
{
    Label1->setText(text);
    const int needed = Label1->heightForWidth(Label1->width());
    int extra = needed - LabelRect.height();
    if (extra <= 0)
        return;
    // Never taller than the screen: the buttons must stay reachable.
    if (const QScreen* screen = this->screen())
        extra = std::min(extra, std::max(0, screen->availableGeometry().height() - height() - 80));
    Label1->resize(Label1->width(), LabelRect.height() + extra);
    resize(width(), height() + extra);
}

void TfmDlg::PlaceControls()
{
    const int checkHeight = plCheck->isVisibleTo(this) ? CheckPanelHeight : 0;
    plMain->setGeometry(0, 0, width(), height() - checkHeight);
    plCheck->setGeometry(0, height() - checkHeight, width(), checkHeight);
    cbDlg->setGeometry(8, 0, std::max(0, width() - 16), CheckPanelHeight);
    // Anchored right and bottom: the row keeps its distance from the right edge and stands 8
    // pixels above the bottom of plMain.
    for (qsizetype i = 0; i < Buttons.size(); ++i) {
        QPushButton* button = Buttons[i];
        button->move(width() - RowWidth(Buttons, i), plMain->height() - button->height() - ButtonBottomGap);
    }
}

void TfmDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        done(MsgResultCancel);
        return;
    }
    TfmParent::keyPressEvent(event);
}

void TfmDlg::reject()
{
    // The window's close button answers like Esc.
    done(MsgResultCancel);
}

void TfmDlg::resizeEvent(QResizeEvent* event)
{
    TfmParent::resizeEvent(event);
    PlaceControls();
}

void TfmDlg::showEvent(QShowEvent* event)
{
    PlaceControls();
    TfmParent::showEvent(event);
}

namespace {

int RunMsgDlg(const QString& text, int kind, TMsgDlgButtons buttons, bool* isTicked)
{
    std::unique_ptr<TfmDlg> dlg(TfmParent::Create<TfmDlg>());
    dlg->resize(dlg->width(), MsgDlgClientHeight + (isTicked ? CheckPanelHeight : 0));
    if (isTicked)
        dlg->plCheck->show();
    dlg->SetKind(kind);
    dlg->SetButtons(buttons);
    dlg->SetText(text);
    dlg->setFixedSize(dlg->size());
    CentreOnMainWindow(dlg.get());
    const int result = dlg->exec();
    if (isTicked)
        *isTicked = dlg->cbDlg->isChecked();
    return result;
}

} // namespace

int ShowMsgDlg(const QString& text, int kind, TMsgDlgButtons buttons)
{
    return RunMsgDlg(text, kind, buttons, nullptr);
}

int ShowMsgDlgCheck(const QString& text, int kind, TMsgDlgButtons buttons, bool& isTicked)
{
    return RunMsgDlg(text, kind, buttons, &isTicked);
}
