/*
 * Builds the search dialog as a fixed 706 by 527 window. A top strip holds the folder box and the
 * any/all choice, a scrolling area holds the condition rows, and a bottom bar holds the buttons:
 * Start accepts the dialog and Cancel rejects it. The caller runs it modally and, after Accepted,
 * reads the rows through GetConditions, the match choice from cbCoincidence and the folders from
 * LocationBox.
 */
#include "tools/qmFmSearch.h"

#include "core/NvShellCombo.h"
#include "widgets/GlowButton.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Draws a 16 by 16 sign on a transparent pixmap with a round-capped pen 3 pixels wide: a
// horizontal bar from x 3 to 13 at y 8, and a vertical bar through the same centre when plus is
// true. Each sign has its own pen colour.
QIcon SignIcon(bool plus)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(plus ? QColor(0x1e, 0x8a, 0x2e) : QColor(0xc0, 0x2b, 0x2b), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(3, 8, 13, 8);
    if (plus)
        painter.drawLine(8, 3, 8, 13);
    return QIcon(pixmap);
}

} // namespace

QList<QIcon> SearchRowImages()
{
    // The plus image comes first and the minus image second, the order in which TSearchPanel
    // receives them as Images.
    return {SignIcon(true), SignIcon(false)};
}

TfmSearch::TfmSearch(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmSearch"));
    setFixedSize(706, 527);
    auto* column = new QVBoxLayout(this);
    // No margins and no spacing, so the strip, the scroll area and the bottom bar meet edge to
    // edge.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    plShellCombo = new QFrame(this);
    plShellCombo->setObjectName(QStringLiteral("plShellCombo"));
    column->addWidget(plShellCombo);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // Resizable, so the holder widget follows the scroll area's width.
    ScrollBox1->setWidgetResizable(true);
    column->addWidget(ScrollBox1, 1);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("plBottom"));
    bottom->setFixedHeight(36);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->addStretch(1);
    gbtnStart = new TAdvGlowButton(bottom);
    gbtnStart->setObjectName(QStringLiteral("gbtnStart"));
    gbtnStart->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    gbtnCancel = new TAdvGlowButton(bottom);
    gbtnCancel->setObjectName(QStringLiteral("gbtnCancel"));
    // Both buttons are 155 by 24 with the text beside the icon; the stretch added before them
    // keeps them at the right.
    for (TAdvGlowButton* button : {gbtnStart, gbtnCancel}) {
        button->setFixedSize(155, 24);
        button->SetFlat(false);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(button);
    }
    column->addWidget(bottom);
    connect(gbtnStart, &QToolButton::clicked, this, &QDialog::accept);
    // Esc rejects a QDialog already: the Cancel button does the same.
    connect(gbtnCancel, &QToolButton::clicked, this, &QDialog::reject);

    // The panel and the location controls go into ScrollBox1 and plShellCombo made above.
    // ApplyLanguage comes last because it sets texts on both.
    CreateSearchPanel();
    CreateLocationCombo();
    ApplyLanguage();
}

TfmSearch::~TfmSearch() = default;

void TfmSearch::CreateSearchPanel()
{
    // The translation hook and the images are set before AddItem, so both are in place when the
    // first row is made.
    SearchPanel = new TSearchPanel;
    SearchPanel->setObjectName(QStringLiteral("SearchPanel"));
    SearchPanel->OnTranslate = &TfmSearch::TranslateSearchText;
    SearchPanel->Images = SearchRowImages();
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SearchPanel);
    // The stretch under the panel keeps the rows at the top when they are fewer than the area can
    // show.
    layout->addStretch(1);
    ScrollBox1->setWidget(holder);
    SearchPanel->AddItem();
}

void TfmSearch::CreateLocationCombo()
{
    plShellCombo->setFixedHeight(60);
    LocationBox = new TNvShellComboBox(plShellCombo);
    LocationBox->setObjectName(QStringLiteral("LocationBox"));
    LocationBox->setMaxVisibleItems(100);
    LocationLabel = new QLabel(plShellCombo);
    LocationLabel->setAttribute(Qt::WA_TranslucentBackground);
    cbCoincidence = new QComboBox(plShellCombo);
    cbCoincidence->setObjectName(QStringLiteral("cbCoincidence"));
    CoincidenceLabel = new QLabel(plShellCombo);
    CoincidenceLabel->setAttribute(Qt::WA_TranslucentBackground);
    cbCoincidence->setFont(LocationBox->font());
    CoincidenceLabel->setFont(LocationLabel->font());
    // With the width fixed at 706, coincidenceLeft is 706 - 4 - 240 = 462. The location box runs
    // from x 4 with width 450, leaving 8 pixels before the match box, which is 240 wide and ends 4
    // pixels from the right edge.
    const int height = cbCoincidence->sizeHint().height();
    // The location box grows with the dialog; the match choice stands at its right.
    const int coincidenceLeft = width() - 4 - 240;
    LocationBox->setGeometry(4, 24, coincidenceLeft - 12, height);
    LocationLabel->setGeometry(4, 6, 300, 16);
    cbCoincidence->setGeometry(coincidenceLeft, 24, 240, height);
    CoincidenceLabel->setGeometry(coincidenceLeft, 6, 240, 16);
    // Starts inactive; TFrSearch::Activate turns it on the first time the search frame is
    // activated.
    LocationBox->SetActive(false);
}

void TfmSearch::ApplyLanguage()
{
    setWindowTitle(LangText("cap_search_params"));
    gbtnStart->setText(LangText("cap_start_search"));
    gbtnCancel->setText(LangText("cap_cancel"));
    CoincidenceLabel->setText(LangText("cap_match") + u':');
    // Refilling the box sets the match choice back to any condition (index 0) on every call, a
    // language change included.
    cbCoincidence->clear();
    cbCoincidence->addItems({LangText("cap_any_criteria"), LangText("cap_all_criteria")});
    cbCoincidence->setCurrentIndex(0);
    LocationLabel->setText(LangText("cap_search_in") + u':');
    LocationBox->Browse = LangText("cap_browse");
}

QString TfmSearch::TranslateSearchText(const QString& text, bool isCaption)
{
    // Captions go through LangText and all other texts through DicText.
    return isCaption ? LangText(text) : DicText(text);
}
