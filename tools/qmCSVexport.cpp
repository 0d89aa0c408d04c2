/*
 * Exports the metadata of a list of files as one CSV text. The check boxes choose the groups (main
 * information, Exif, IPTC) and the line edit a one-character separator. gbtnOkClick asks for a
 * target name, then ExportTo checks the folder and has WriteFiles read each file into its own
 * record and collect its visible name=value lines. CsvText turns the header and rows into UTF-8
 * text, which is written in a single step. Stream is the state the steps share, and it is cleared
 * at the start of each export.
 */
#include "tools/qmCSVexport.h"

#include "base/qmIniRegistry.h"
#include "core/InfoLines.h"
#include "core/MainWindowIntf.h"
#include "core/MesssagDlg.h"
#include "core/SheetLines.h"
#include "core/nvFileDialog.h"
#include "core/qmDm.h"
#include "core/qmIptcText.h"
#include "core/qmUtils.h"
#include "imaging/ImageIO.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "tools/ReadFiles.h"
#include "ui/qmFrIPTC.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <span>

namespace {

constexpr int ClientWidth = 354;
constexpr int ClientHeight = 193;

const QString LineEnd = QStringLiteral("\r\n");
const QString FileNameField = QStringLiteral("Filename");

// Views the text's bytes as a span without copying and hands them to the platform writer under the
// local form of path; true when that write succeeded.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        size_t(bytes.size()));
    return platform::WriteNewFile(platform::LocalPath(path), data, true);
}

} // namespace

TfmExportToCSV::TfmExportToCSV(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmExportToCSV"));
    setFixedSize(ClientWidth, ClientHeight);

    const auto check = [this](const char* name) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    cbMain = check("cbMain");
    cbExif = check("cbExif");
    cbIptc = check("cbIptc");
    // The separator starts as ";" and takes at most one character; the user may also clear it to
    // nothing, which JoinFields accepts.
    edSeparator = new QLineEdit(QStringLiteral(";"), this);
    edSeparator->setObjectName(QStringLiteral("edSeparator"));
    edSeparator->setMaxLength(1);
    edSeparator->setFixedWidth(32);
    lbSeparator = new QLabel(this);
    lbSeparator->setObjectName(QStringLiteral("lbSeparator"));
    lbSeparator->setBuddy(edSeparator);

    auto* groups = new QVBoxLayout;
    groups->addWidget(cbMain);
    groups->addWidget(cbExif);
    groups->addWidget(cbIptc);
    auto* separator = new QHBoxLayout;
    separator->addWidget(edSeparator);
    separator->addWidget(lbSeparator, 1);

    const auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    gbtnOk = button("gbtnOk");
    gbtnOk->setDefault(true);
    gbtnCancel = button("gbtnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(gbtnOk);
    buttons->addWidget(gbtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(separator);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // gbtnOkClick runs to its end, file dialog and export included, before accept closes this
    // dialog with Accepted, whether or not a file was written.
    connect(gbtnOk, &QPushButton::clicked, this, [this] {
        gbtnOkClick();
        accept();
    });
    // Esc rejects the dialog as Cancel does.
    connect(gbtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    const TRegestrySettings settings;
    cbMain->setChecked(settings.ReadExportMain());
    cbExif->setChecked(settings.ReadExportExif());
    cbIptc->setChecked(settings.ReadExportIPTC());
    // Called last, once every control whose text it sets exists.
    ApplyLanguage();
}

TfmExportToCSV::~TfmExportToCSV()
{
    const TRegestrySettings settings;
    settings.WriteExportMain(cbMain->isChecked());
    settings.WriteExportExif(cbExif->isChecked());
    settings.WriteExportIPTC(cbIptc->isChecked());
}

void TfmExportToCSV::ApplyLanguage()
{
    cbMain->setText(LangText("cap_main_info"));
    cbExif->setText(LangText("cap_exif_info"));
    cbIptc->setText(LangText("cap_iptc_info"));
    gbtnOk->setText(LangText("cap_ok"));
    gbtnCancel->setText(LangText("cap_cancel"));
    setWindowTitle(LangText("cap_export_to_csv"));
    lbSeparator->setText(LangText("cap_separator"));
}

void TfmExportToCSV::gbtnOkClick()
{
    // Hidden first, so that only the file dialog is left on screen while the target is asked.
    hide();
    // The folder of the first file is offered when it still exists; with no files, or when that
    // folder is gone, the user's documents folder (CSIDL_PERSONAL) is offered instead.
    const QString first = Files.isEmpty() ? QString() : QFileInfo(Files.front()).absolutePath();
    const QString folder =
        !first.isEmpty() && QFileInfo(first).isDir() ? first : GetSpecialFolder(CSIDL_PERSONAL);
    // Owned here, so the dialog is deleted when this method returns, also when Execute is
    // cancelled.
    std::unique_ptr<TnvFileDialog> dialog(TfmParent::Create<TnvFileDialog>(this));
    dialog->Filter = QStringLiteral("CSV file|*.csv");
    dialog->DefaultExt = QStringLiteral(".csv");
    dialog->setWindowTitle(LangText("cap_save_file"));
    dialog->FileName = MakeCsvFileName(folder);
    if (dialog->Execute())
        ExportTo(dialog->GetFileName());
}

bool TfmExportToCSV::ExportTo(const QString& path)
{
    // A folder that cannot be written is told before any file is loaded rather than after the work;
    // nothing is written until the text is whole, and then it takes the name in one step, so that a
    // failing export neither leaves an empty file nor empties an earlier one of that name.
    const auto writeError = [] {
        ShowMsgDlg(LangText("mess_write_err"), MsgKindError, MsgBtnOk);
        return false;
    };
    // Only the folder part of path is checked here; the file itself need not exist yet.
    if (!platform::IsWritableFolder(platform::LocalPath(QFileInfo(path).absolutePath())))
        return writeError();
    // Clearing Stream keeps the text of an earlier export in this dialog from being written again.
    Stream.clear();
    WriteFiles();
    if (!WriteBytes(path, Stream))
        return writeError();
    return true;
}

void TfmExportToCSV::WriteFiles()
{
    // The names come from the current image; its record is only read.
    const QStringList headerFields = DM ? CollectFields(DM->ImageMain) : CollectFields(TImageIO());
    std::vector<TCsvRow> rows;
    // Each file that can be read adds one row: its name without the folder and its collected
    // fields. Returning Done lets the batch go on to the next file.
    ForEachReadFile(Files, QStringLiteral("mess_export_data"),
                    [&](int, const QString& path, const TImageIO& image, QString&) {
                        rows.push_back({QFileInfo(path).fileName(), CollectFields(image)});
                        return TBatchResult::Done;
                    });
    // Stream is appended to, not replaced; ExportTo is the one that empties it beforehand.
    Stream += CsvText(headerFields, rows, edSeparator->text());
}

QStringList TfmExportToCSV::CollectFields(const TImageIO& image) const
{
    static const QStringList none;
    // With no main window, nothing is hidden.
    const QStringList& hidden = MainWindow ? MainWindow->GetHiddenFields() : none;
    const LocaleFormats formats = LocaleFormats::Current();
    QStringList fields;
    // The groups are added in the order main, Exif, IPTC, which is also the order in which a
    // file's columns are first met.
    if (cbMain->isChecked())
        AddVisibleFields(InfoLines(image, true), hidden, fields);
    if (cbExif->isChecked())
        AddVisibleFields(FieldLines(ExifSectionsOf(&image.Params, formats), true), hidden, fields);
    if (cbIptc->isChecked()) {
        // The IPTC text is decoded as UTF-8 (code page 1) when the IPTC panel is set to UTF-8, and
        // with code page 0 otherwise.
        const int codePage = TfrIPTC::IsUtf8() ? 1 : 0;
        const TIptcValues values = ReadIptcValues(image.Params.IPTC_INFO, codePage, formats);
        AddVisibleFields(FieldLines({IptcSectionOf(values)}, true), hidden, fields);
    }
    return fields;
}

QByteArray TfmExportToCSV::CsvText(const QStringList& headerFields, const std::vector<TCsvRow>& rows,
                                   const QString& separator)
{
    // A column is a name and its occurrence: a name given twice (by two groups) is two columns.
    QStringList columns;
    // columnOf maps a key to its index in columns. Each column is kept as the bare line "name="
    // with nothing after the sign, so a row that copies it and lacks that column keeps an empty
    // value there.
    QHash<QString, qsizetype> columnOf;
    // Numbers each name by how often it came before in the same list, joined by the character
    // U+0001. For example, "Width=10", "Make=X", "Width=20" give the keys Width+0, Make+0,
    // Width+1.
    const auto keysOf = [](const QStringList& fields) {
        QHash<QString, int> seen;
        QStringList keys;
        for (const QString& field : fields) {
            const QString name = LineName(field);
            keys.append(name + QChar(1) + QString::number(seen[name]++));
        }
        return keys;
    };
    // A key not yet known gets the next index. For a header of Make, Width and a row of Width,
    // Width, ISO, the columns become Make, Width, Width (second), ISO: header columns first, in
    // their own order, then each row's new keys at the end.
    const auto addColumns = [&](const QStringList& fields) {
        const QStringList keys = keysOf(fields);
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (!columnOf.contains(keys[i])) {
                columnOf.insert(keys[i], columns.size());
                columns.append(LineName(fields[i]) + u'=');
            }
    };
    addColumns(headerFields);
    for (const TCsvRow& row : rows)
        addColumns(row.Fields);

    // The word of the first column is quoted like any field: a separator among its letters would
    // split it.
    const auto line = [&](const QString& first, const QStringList& fields, bool names) {
        const QString rest = BuildLine(fields, names, separator);
        return (CsvTextField(ExportText(first), separator) +
                (fields.isEmpty() ? QString() : separator + rest) + LineEnd)
            .toUtf8();
    };
    // The header line is "Filename" and then the column names.
    QByteArray text = line(FileNameField, columns, true);
    for (const TCsvRow& row : rows) {
        // Every key of a row was added by addColumns above, so columnOf always finds it and each
        // field lands on its own column.
        QStringList aligned = columns;
        const QStringList keys = keysOf(row.Fields);
        for (qsizetype i = 0; i < keys.size(); ++i)
            aligned[columnOf.value(keys[i])] = row.Fields[i];
        text += line(row.FileName, aligned, false);
    }
    return text;
}

QString TfmExportToCSV::BuildLine(const QStringList& fields, bool names, const QString& separator)
{
    QStringList parts;
    parts.reserve(fields.size());
    for (const QString& field : fields)
        parts.append(names ? LineName(field) : LineValue(field));
    return JoinFields(parts, separator);
}

void TfmExportToCSV::AddVisibleFields(const QStringList& lines, const QStringList& hidden,
                                      QStringList& fields)
{
    for (const QString& line : lines) {
        const QString name = LineName(line);
        // A section heading of the information panel is layout, not a field of the file.
        if (IsSectionLine(line) || name == FileNameField || hidden.contains(name, Qt::CaseInsensitive))
            continue;
        fields.append(line);
    }
}

QString TfmExportToCSV::JoinFields(const QStringList& fields, const QString& separator)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted.append(CsvTextField(ExportText(field), separator));
    return quoted.join(separator);
}

QString MakeCsvFileName(const QString& folder, const QDate& today)
{
    // Every character that is not a letter or digit becomes "_", so separators and spaces of the
    // locale's short date never enter the path.
    QString date = QLocale().toString(today, QLocale::ShortFormat);
    for (QChar& c : date)
        if (!c.isLetterOrNumber())
            c = u'_';
    // Adds exactly one "/" when folder does not already end with one.
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    // Counts up from 1 and returns the first path that does not exist. When "<date>__#1.csv" and
    // "<date>__#2.csv" are there, "<date>__#3.csv" is proposed, so an earlier export is never
    // offered for overwriting.
    for (int n = 1;; ++n) {
        const QString path =
            base + date + QStringLiteral("__#") + QString::number(n) + QStringLiteral(".csv");
        if (!QFileInfo::exists(path))
            return path;
    }
}
