// The globe export: one waypoint per selected geotagged image, written as a KML document into the
// user's KML folder and opened with the program the desktop has for ".kml". With one image the
// dialog shows its position first, and the position as shown (perhaps corrected) is exported.
#pragma once

#include "core/ParentForm.h"
#include "tools/GpsGroups.h"
#include "tools/kmlfile.h"

#include <QDateTime>
#include <QStringList>

class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class TIOParamsVals;

class TfmGEarth : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmGEarth(QWidget* owner = nullptr);
    void ApplyLanguage() override;

    // Reads each file into a record of its own; the window's current image is not touched. With
    // several files: keeps each existing one's waypoint, under the batch protocol; the files that
    // cannot be read are left out and named, with their reasons, in one message at the end; Cancel
    // ends the collection. With one file: shows its position in the edits.
    void CollectWaypoints();
    // The position in record, the file being collected: a waypoint kept through AddWaypoint, or with
    // one file the edits.
    void WaypointFromCurrentImage(const TIOParamsVals& record);
    // Keeps waypoint unless it has no position (all six latitude and longitude parts zero).
    bool AddWaypoint(const TWaypoint& waypoint);
    // Writes the document of Waypoints into a new file of the KML folder and opens it with the
    // desktop's program for ".kml". False when the file could not be written or opened; the user has
    // been told why. The file stays when only the opening failed.
    bool ExportAndOpen();
    // A new name in the KML folder for an export now; the folder is created when missing.
    static QString MakeKmlFileName();
    // $XDG_DATA_HOME/Norvale/Quillon/KML.
    static QString KmlFolder();
    // "yyyyMMdd_HHmmss_zzz.kml" of time in folder, or with "_2", "_3", ... before ".kml" when that
    // name is taken: an export never replaces an earlier one.
    static QString FreeKmlFileName(const QString& folder, const QDateTime& time);
    // Exports the position of the edits, signs as typed, for the one file.
    void gbtnOkClick();

    TCoordinateGroup Latitude;
    TCoordinateGroup Longitude;
    QGroupBox* gbAltitude;
    QDoubleSpinBox* EdAltitude;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;

    // The selected files, set by the caller before CollectWaypoints.
    QStringList Files;
    TWaypoints Waypoints;
    // Where the last ExportAndOpen wrote its document.
    QString LastKmlFile;
};
