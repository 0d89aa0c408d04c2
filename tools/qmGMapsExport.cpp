/*
 * Builds the map-link dialog and turns a shown GPS position into a search link of the web map
 * service. ShowPosition fills the hemisphere boxes and the parts as stored. Link reads them back
 * as a letter plus decimal degrees through MapLink, and OK opens the link in the browser.
 */
#include "tools/qmGMapsExport.h"

#include "core/nvDialogParts.h"
#include "core/qmUtils.h"
#include "metadata/IOParams.h"
#include "platform/ShellOpen.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 336;
constexpr int ClientHeight = 255;

// The shortest text of value with up to 15 significant digits, never in exponent form (a map service
// reads "1e-05" as no number).
QString GeneralText(double value)
{
    // 'g' with 15 digits gives the shortest text but switches to exponent form for small values:
    // 0.00001 becomes "1e-05". Such values are redone with 'f' as "0.000010000000000" and passed
    // to TrimFractionZeros. QString::number always uses "." as the separator.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(u'e'))
        return text;
    return TrimFractionZeros(QString::number(value, 'f', 15));
}

} // namespace

QString MapLink(QChar latRef, double latitude, QChar lonRef, double longitude)
{
    // For 'N', 48.5, 'E', 2.25 the link ends in "/maps?q=N48.5+E2.25&t=h&hl=en". The hemisphere
    // travels in the letter in front of each number.
    return QLatin1String(MapServiceAddress) + QStringLiteral("/maps?q=") + latRef + GeneralText(latitude) +
           u'+' + lonRef + GeneralText(longitude) + QStringLiteral("&t=h&hl=en");
}

TfmGMaps::TfmGMaps(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmGMaps"));
    setFixedSize(ClientWidth, ClientHeight);
    QFrame* panel = AddDialogPanel(*this);
    Latitude = AddCoordinateGroup(panel, "Lat", "gbLatitude", "North", "South");
    Longitude = AddCoordinateGroup(panel, "Lon", "gbLongitude", "East", "West");
    AddOkCancel(*this, panel, gbtnOk, gbtnCancel);
    connect(gbtnOk, &QPushButton::clicked, this, &TfmGMaps::gbtnOkClick);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setVerticalSpacing(4);
    grid->addWidget(Latitude.Box, 0, 0, 1, 3);
    grid->addWidget(Longitude.Box, 1, 0, 1, 3);
    grid->addWidget(gbtnOk, 2, 1);
    grid->addWidget(gbtnCancel, 2, 2);
    grid->setColumnStretch(0, 1);
    ApplyLanguage();
}

void TfmGMaps::ApplyLanguage()
{
    setWindowTitle(LangText("cap_export_gmaps"));
    Latitude.ApplyLanguage("cap_latitude");
    Longitude.ApplyLanguage("cap_longitude");
}

void TfmGMaps::ShowPosition(const TIOParamsVals& record)
{
    Latitude.ShowReference(record.EXIF_GPSLATITUDEREF, 'N');
    // The parts are passed as stored, with no sign applied; the hemisphere is shown only in the
    // reference box.
    Latitude.SetParts(record.EXIF_GPSLATITUDEDEGREES, record.EXIF_GPSLATITUDEMINUTES,
                      record.EXIF_GPSLATITUDESECONDS);
    Longitude.ShowReference(record.EXIF_GPSLONGITUDEREF, 'E');
    Longitude.SetParts(record.EXIF_GPSLONGITUDEDEGREES, record.EXIF_GPSLONGITUDEMINUTES,
                       record.EXIF_GPSLONGITUDESECONDS);
}

QString TfmGMaps::Link() const
{
    return MapLink(Latitude.RefLetter(), Latitude.Decimal(), Longitude.RefLetter(), Longitude.Decimal());
}

void TfmGMaps::gbtnOkClick()
{
    platform::ShellOpen(Link());
}
