/*
 * Builds the globe-export dialog and turns the GPS fields of image records into waypoints of a KML
 * document. CollectWaypoints reads each file into a record of its own and passes it to
 * WaypointFromCurrentImage. With one file, that fills the edits; with several, it keeps the
 * waypoint through AddWaypoint. ExportAndOpen takes a fresh name from MakeKmlFileName, writes
 * Waypoints there and starts the desktop's ".kml" program on the file. Files must be set before
 * CollectWaypoints, and gbtnOkClick replaces Waypoints with the edited position before exporting.
 */
#include "tools/qmGEarthExport.h"

#include "base/qmIniRegistry.h"
#include "core/FileRecord.h"
#include "core/MainWindowIntf.h"
#include "core/MesssagDlg.h"
#include "core/nvDialogParts.h"
#include "core/qmUtils.h"
#include "imaging/ImageIO.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/ShellOpen.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 582;
constexpr int ClientHeight = 257;

// Copies the six GPS parts and the altitude into fixed values. All three latitude parts are then
// negated when IsOtherHemisphere finds their reference on the other side of 'N', and the longitude
// parts likewise against 'E'. The hemisphere is therefore carried by the sign, not by a letter.
TWaypoint WaypointOf(const TIOParamsVals& record)
{
    TWaypoint w;
    w.LatDegrees = FixedFromReal(record.EXIF_GPSLATITUDEDEGREES);
    w.LatMinutes = FixedFromReal(record.EXIF_GPSLATITUDEMINUTES);
    w.LatSeconds = FixedFromReal(record.EXIF_GPSLATITUDESECONDS);
    w.LonDegrees = FixedFromReal(record.EXIF_GPSLONGITUDEDEGREES);
    w.LonMinutes = FixedFromReal(record.EXIF_GPSLONGITUDEMINUTES);
    w.LonSeconds = FixedFromReal(record.EXIF_GPSLONGITUDESECONDS);
    // The altitude is stored as a magnitude; its reference says on which side of sea level.
    w.Altitude = FixedFromReal(record.EXIF_GPSALTITUDE);
    if (IsBelowSeaLevel(record.EXIF_GPSALTITUDEREF))
        w.Altitude = -w.Altitude;
    w.FileName = QString::fromStdU16String(record.FILENAME);
    if (IsOtherHemisphere(record.EXIF_GPSLATITUDEREF, 'N')) {
        w.LatDegrees = -w.LatDegrees;
        w.LatMinutes = -w.LatMinutes;
        w.LatSeconds = -w.LatSeconds;
    }
    if (IsOtherHemisphere(record.EXIF_GPSLONGITUDEREF, 'E')) {
        w.LonDegrees = -w.LonDegrees;
        w.LonMinutes = -w.LonMinutes;
        w.LonSeconds = -w.LonSeconds;
    }
    return w;
}

// Reverses the fixed scale by dividing by 10000: a stored 125000 comes back as 12.5 for the edits.
double Real(int64_t fixed)
{
    return double(fixed) / 10000;
}

} // namespace

TfmGEarth::TfmGEarth(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmGEarth"));
    setFixedSize(ClientWidth, ClientHeight);
    QFrame* panel = AddDialogPanel(*this);
    Latitude = AddCoordinateGroup(panel, "Lat", "gbLatitude", "North", "South");
    Longitude = AddCoordinateGroup(panel, "Lon", "gbLongitude", "East", "West");
    gbAltitude = new QGroupBox(panel);
    gbAltitude->setObjectName(QStringLiteral("gbAltitude"));
    AddCompactGrid(gbAltitude);
    EdAltitude = NewNumericEdit(gbAltitude, QStringLiteral("EdAltitude"));
    // The group's caption names the altitude: its edit has no label of its own.
    gbAltitude->layout()->addWidget(EdAltitude);
    AddOkCancel(*this, panel, gbtnOk, gbtnCancel);
    connect(gbtnOk, &QPushButton::clicked, this, &TfmGEarth::gbtnOkClick);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setVerticalSpacing(4);
    grid->addWidget(Latitude.Box, 0, 0, 1, 4);
    grid->addWidget(Longitude.Box, 1, 0, 1, 4);
    grid->addWidget(gbAltitude, 2, 0, 1, 2);
    grid->addWidget(gbtnOk, 2, 2, Qt::AlignBottom);
    grid->addWidget(gbtnCancel, 2, 3, Qt::AlignBottom);
    grid->setColumnStretch(1, 1);
    ApplyLanguage();
}

void TfmGEarth::ApplyLanguage()
{
    setWindowTitle(LangText("cap_export_gearth"));
    Latitude.ApplyLanguage("cap_latitude");
    Longitude.ApplyLanguage("cap_longitude");
    gbAltitude->setTitle(LangText("cap_altitude"));
}

void TfmGEarth::CollectWaypoints()
{
    if (!MainWindow)
        return;
    // Each file is read into a record of its own: the window's current image stays what it was, so
    // the panels and the map link still describe it afterwards.
    if (Files.size() == 1) {
        // With one file no batch runs: the record goes straight to the edits, and the status
        // progress is reset here instead.
        TImageIO image;
        // An unreadable file shows zeros, as a file without a position does.
        ReadFileRecord(Files.front(), image);
        WaypointFromCurrentImage(image.Params);
        MainWindow->ResetStatusProgress();
        return;
    }
    // A file that cannot be read is left out and the others are still exported; the files left out
    // are told together once the collection is over, not one box per file in the middle of it.
    QStringList leftOut;
    MainWindow->RunBatch(Files, QStringLiteral("mess_export_data"), [&](const QString& path, QString&) {
        // A path that is no longer a regular file, such as one removed or a folder, is skipped
        // silently and is not named in the closing message.
        if (!QFileInfo(path).isFile())
            return TBatchResult::Skipped;
        TImageIO image;
        if (!ReadFileRecord(path, image)) {
            const QString told = image.errorString();
            // Each entry is the path, followed on its own line by the reader's message when it
            // gave one. The entries are later joined with a blank line between them.
            leftOut.append(told.isEmpty() ? path : path + u'\n' + told);
            return TBatchResult::Skipped;
        }
        WaypointFromCurrentImage(image.Params);
        return TBatchResult::Done;
    });
    if (!leftOut.isEmpty())
        ShowMsgDlg(LangTextOr("mess_files_left_out", "These files could not be read and were left out:") +
                       QStringLiteral("\n\n") + leftOut.join(QStringLiteral("\n\n")),
                   MsgKindError, MsgBtnOk);
}

void TfmGEarth::WaypointFromCurrentImage(const TIOParamsVals& record)
{
    const TWaypoint w = WaypointOf(record);
    // The reference boxes are set from every record, so with several files they end up showing the
    // last file read.
    Latitude.ShowReference(record.EXIF_GPSLATITUDEREF, 'N');
    Longitude.ShowReference(record.EXIF_GPSLONGITUDEREF, 'E');
    if (Files.size() != 1) {
        AddWaypoint(w);
        return;
    }
    // The parts already carry the hemisphere sign from WaypointOf, so a southern latitude shows
    // negative values here. gbtnOkClick reads them back with those signs.
    Latitude.SetParts(Real(w.LatDegrees), Real(w.LatMinutes), Real(w.LatSeconds));
    Longitude.SetParts(Real(w.LonDegrees), Real(w.LonMinutes), Real(w.LonSeconds));
    EdAltitude->setValue(Real(w.Altitude));
}

bool TfmGEarth::AddWaypoint(const TWaypoint& waypoint)
{
    // A position of exactly zero in all six parts counts as missing. The altitude is not checked,
    // and the same waypoint added twice is kept twice.
    if (waypoint.LatDegrees == 0 && waypoint.LatMinutes == 0 && waypoint.LatSeconds == 0 &&
        waypoint.LonDegrees == 0 && waypoint.LonMinutes == 0 && waypoint.LonSeconds == 0)
        return false;
    Waypoints.push_back(waypoint);
    return true;
}

QString TfmGEarth::KmlFolder()
{
    return GetSpecialFolder(CSIDL_LOCAL_APPDATA) + QStringLiteral("/Norvale/Quillon/KML");
}

QString TfmGEarth::FreeKmlFileName(const QString& folder, const QDateTime& time)
{
    // The stem holds the time down to milliseconds. When "<stem>.kml" exists, the loop tries
    // "<stem>_2.kml", then "<stem>_3.kml", and returns the first name that does not exist.
    const QString stem = folder + u'/' + time.toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString path = stem + QStringLiteral(".kml");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + u'_' + QString::number(n) + QStringLiteral(".kml");
    return path;
}

QString TfmGEarth::MakeKmlFileName()
{
    const QString folder = KmlFolder();
    // A folder that cannot be made shows when the document is written.
    platform::MakeFolders(platform::LocalPath(folder));
    return FreeKmlFileName(folder, QDateTime::currentDateTime());
}

bool TfmGEarth::ExportAndOpen()
{
    // LastKmlFile is set before the write, so after a failed write it still names the path that
    // was tried.
    LastKmlFile = MakeKmlFileName();
    {
        TKmlXml writer;
        writer.Waypoints = Waypoints;
        QString error;
        if (!writer.SaveToFile(LastKmlFile, error)) {
            if (MainWindow)
                MainWindow->ShowFileError(LastKmlFile, error);
            return false;
        }
    }
    // An empty command means the desktop has no program for ".kml", and the user is asked to
    // install one. The document just written stays on disk.
    const QStringList command = GetShellOpenCommand(QStringLiteral(".kml"), LastKmlFile);
    if (command.isEmpty()) {
        ShowMsgDlg(LangText("mess_install_gearth"), MsgKindError, MsgBtnOk);
        return false;
    }
    QString error;
    // The error is reported against the program being started, command.first(), not against the
    // KML file.
    if (!platform::StartProgram(command, &error)) {
        if (MainWindow)
            MainWindow->ShowFileError(command.first(), error);
        return false;
    }
    return true;
}

void TfmGEarth::gbtnOkClick()
{
    if (Files.isEmpty())
        return;
    // The reference boxes are not read: the signs stand in the edits as the user typed them.
    TWaypoint w;
    w.LatDegrees = FixedFromReal(Latitude.Parts[0]->value());
    w.LatMinutes = FixedFromReal(Latitude.Parts[1]->value());
    w.LatSeconds = FixedFromReal(Latitude.Parts[2]->value());
    w.LonDegrees = FixedFromReal(Longitude.Parts[0]->value());
    w.LonMinutes = FixedFromReal(Longitude.Parts[1]->value());
    w.LonSeconds = FixedFromReal(Longitude.Parts[2]->value());
    w.Altitude = FixedFromReal(EdAltitude->value());
    w.FileName = Files.front();
    // The edited position replaces anything collected earlier: the export holds exactly this one
    // waypoint, named after the first file.
    Waypoints = {w};
    ExportAndOpen();
}
