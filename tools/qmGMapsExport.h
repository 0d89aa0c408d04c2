// The map link: the current image's position as hemisphere, degrees, minutes and seconds, opened as
// a search of the web map service in the default browser.
#pragma once

#include "core/ParentForm.h"
#include "tools/GpsGroups.h"

class QPushButton;
struct TIOParamsVals;

// The web map service the link goes to (scheme and host); its search lies at "/maps".
inline constexpr const char* MapServiceAddress = "https://maps.google.com";

// The search link of a position: "/maps?q=" + hemisphere letter and decimal degrees of the latitude,
// "+", the same of the longitude, "&t=h&hl=en". Numbers have up to 15 significant digits and "." as
// separator whatever the locale.
QString MapLink(QChar latRef, double latitude, QChar lonRef, double longitude);

class TfmGMaps : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmGMaps(QWidget* owner = nullptr);
    void ApplyLanguage() override;

    // The hemisphere boxes and the parts of record's GPS position, as stored.
    void ShowPosition(const TIOParamsVals& record);
    // The link of the position the dialog shows.
    QString Link() const;
    // Opens the link in the default browser; its result is the desktop's concern.
    void gbtnOkClick();

    TCoordinateGroup Latitude;
    TCoordinateGroup Longitude;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;
};
