#include "ui/qmAbout.h"

#include "core/ExeInfo.h"
#include "widgets/GlowButton.h"
#include "core/qmDm.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Set only while ShowAboutBox's modal loop runs; null before and after.
TfmAbout* AboutBox = nullptr;

namespace {

// The picture takes the top 115 of the 248 rows; the labels and Ok button are placed against these
// numbers.
constexpr int BoxWidth = 520;
constexpr int BoxHeight = 248;
constexpr int PictureHeight = 115;

// The product picture: the name on a gradient band.
QPixmap ProductPicture()
{
    QPixmap picture(BoxWidth, PictureHeight);
    QPainter painter(&picture);
    QLinearGradient band(0, 0, 0, PictureHeight);
    band.setColorAt(0, QColor(0x2b, 0x4f, 0x8c));
    band.setColorAt(1, QColor(0x9b, 0xbc, 0xe8));
    // The gradient covers the whole pixmap, so none of its uninitialised pixels show.
    painter.fillRect(picture.rect(), band);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect().adjusted(24, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Quillon"));
    return picture;
}

} // namespace

TfmAbout::TfmAbout(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About Quillon"));
    setFixedSize(BoxWidth, BoxHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    AdvPanel1 = new QFrame(this);
    AdvPanel1->setObjectName(QStringLiteral("AdvPanel1"));
    layout->addWidget(AdvPanel1);

    AdvGlowButton1 = new TAdvGlowButton(AdvPanel1);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setGeometry(0, 0, BoxWidth, PictureHeight);
    AdvGlowButton1->setIcon(ProductPicture());
    AdvGlowButton1->setIconSize(QSize(BoxWidth, PictureHeight));
    // Keeps keyboard focus off the picture button.
    AdvGlowButton1->setFocusPolicy(Qt::NoFocus);

    // Placeholder text; FormShow replaces it on every show.
    Label1 = new QLabel(QStringLiteral("Version 1.23"), AdvPanel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont versionFont(QStringLiteral("Tahoma"));
    versionFont.setPixelSize(17);
    Label1->setFont(versionFont);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    // Sits just under the picture, with 16-pixel margins on each side (width 520 - 32).
    Label1->move(16, PictureHeight);
    Label1->resize(BoxWidth - 32, 70);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label2 = new QLabel(QStringLiteral("\u00a9 Norvale"), AdvPanel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    // The bottom 20 rows, from 228 down.
    Label2->setGeometry(0, BoxHeight - 20, BoxWidth, 18);

    BtnOk = new QPushButton(QStringLiteral("Ok"), AdvPanel1);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(402, 198, 101, 30);
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmAbout::ApplyLanguage()
{
    setWindowTitle(LangText("cap_about") + QStringLiteral(" Quillon"));
    BtnOk->setText(LangText("cap_ok"));
}

void TfmAbout::showEvent(QShowEvent* event)
{
    // Base first, then the texts, so every showing gets the current language and version.
    TfmParent::showEvent(event);
    FormShow();
}

void TfmAbout::FormShow()
{
    ApplyLanguage();
    // The version comes from DM when it exists, otherwise from the executable's file version.
    const QString version = DM ? DM->GetVersion(3) : VersionPrefix(TExeInfo::FileVersion(), 3);
    Label1->setText(QStringLiteral("Quillon Rozo ") + version + QStringLiteral("\n\n"));
}

void ShowAboutBox(QWidget* owner)
{
    AboutBox = TfmParent::Create<TfmAbout>(owner);
    AboutBox->exec();
    // Freed right after the modal loop ends, and the global is cleared so nothing can reach a
    // deleted box.
    delete AboutBox;
    AboutBox = nullptr;
}
