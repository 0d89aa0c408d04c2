// The CSV export: the metadata of the selected files as one comma-separated text file, a header
// line of field names and one line per file: the lines the metadata panels show, in raw form, of
// each file read into a record of its own.
#pragma once

#include "core/ParentForm.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TImageIO;

class TfmExportToCSV : public TfmParent
{
    Q_OBJECT

public:
    // The group boxes start from the settings.
    explicit TfmExportToCSV(QWidget* owner = nullptr);
    // Keeps the group boxes in the settings, also after Cancel.
    ~TfmExportToCSV() override;

    QCheckBox* cbMain;
    QCheckBox* cbExif;
    QCheckBox* cbIptc;
    QLineEdit* edSeparator;
    QLabel* lbSeparator;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;

    // The selected files, set by the caller.
    QStringList Files;
    // The text of the file while the export runs; written out by ExportTo.
    QByteArray Stream;

    void ApplyLanguage() override;
    // Asks for the target file and exports to it.
    void gbtnOkClick();
    // Writes the export to path, which it creates or, once the export is whole, replaces;
    // "mess_write_err" in a box and false when the file cannot be written (an earlier file of that
    // name then stays as it was).
    bool ExportTo(const QString& path);
    // Appends the header and one line per file that can be read to Stream. Each file is read into
    // a record of its own; the current image, the panels and their edits stay as they are.
    void WriteFiles();
    // The visible name=value lines of image, of the checked groups in order.
    QStringList CollectFields(const TImageIO& image) const;

    // One line of the file for the image current at the start (headerFields) and each row's file:
    // the columns are the names of headerFields, then names first met in a later row; every value
    // stands under its own name (the n-th field of a name under that name's n-th column) and is
    // empty where a file lacks the name. Files of different formats differ in their main
    // information, and even two JPEG files can differ in the number of their marker lines.
    struct TCsvRow
    {
        QString FileName;
        QStringList Fields; // name=value
    };
    static QByteArray CsvText(const QStringList& headerFields, const std::vector<TCsvRow>& rows,
                              const QString& separator);
    // The quoted names (or values) of the name=value lines fields, joined by separator.
    static QString BuildLine(const QStringList& fields, bool names, const QString& separator);
    // Appends to fields every name=value line of lines that is not a section heading, is not named
    // "Filename" and whose name is not in hidden (without regard to case).
    static void AddVisibleFields(const QStringList& lines, const QStringList& hidden, QStringList& fields);
    // fields quoted for CSV and joined by separator (which may be empty); a text a spreadsheet would
    // take for a formula is written as text.
    static QString JoinFields(const QStringList& fields, const QString& separator);
};

// The proposed target: the first path folder/"<short date>__#<n>.csv", n = 1, 2, ..., that does not
// exist, with today's date in the default locale's short format. Every character of the date that is
// not a letter or digit becomes "_": a "/" in the date would make a path.
QString MakeCsvFileName(const QString& folder, const QDate& today = QDate::currentDate());
