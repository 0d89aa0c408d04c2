// The maker-notes panel: the camera maker's private settings of the current file as caption and value
// rows, read-only. Canon camera settings come from the record's maker-note block; other makers' notes
// from the reader library, which re-reads the file each time the list is built.
#pragma once

#include "core/ParentFrame.h"
#include "base/LocaleFormats.h"
#include "widgets/MetaGridModel.h"

#include <QString>
#include <QStringList>
#include <vector>

class QFrame;
class TIOParamsVals;
class TMetaGrid;
class TPrintGrid;
class TimgData;
struct TMakerNoteLine;

class TFrMakerNotes : public TFrParent, private TGridFieldInfo
{
    Q_OBJECT

public:
    // record: the current image's metadata record; reader: the reader library's file object (the data
    // module's). Without either the panel has nothing to show.
    explicit TFrMakerNotes(QWidget* owner = nullptr, const TIOParamsVals* record = nullptr,
                           TimgData* reader = nullptr);

    // Captions are translated when they are drawn: nothing to re-read.
    // Captions and value texts are produced when drawn: the grid is told to draw them again.
    void ApplyLanguage() override;

    QFrame* AdvPanel1;
    TMetaGrid* StrGrid;

    // Appends the current file's lines, "caption=value"; a value of "*" makes a section title.
    void BuildList(QStringList& list);
    static void AddLine(QStringList& list, const TMakerNoteLine& line);
    // Shows the current file's lines; hides the grid when there are none.
    void ShowCurrent();
    // Whether there is nothing to show for the current file, from the record and the reader's last read.
    bool IsEmpty() const;
    // The information-sheet section of the current file: its caption, then every line with a value.
    void AppendToPrintGrid(TPrintGrid& grid, const QString& caption);
    void ClearValueColumn();
    void HideGrid();
    void ShowGrid();

    // Column 0 shows the language text of the caption, column 1 the value as it is.
    QString DisplayText(const QString& name, const QString& value, int column) const override;
    const LocaleFormats& Formats() const override { return formats_; }
    // The user's formats (decimal numbers); taken from the default locale when the panel is made.
    void SetFormats(const LocaleFormats& formats) { formats_ = formats; }

private:
    QString HintText(const QString& name, const QString& value, int column) const override;
    TGridEditor Editor(const QString&) const override { return {}; }

    std::vector<TMakerNoteLine> Lines();

    const TIOParamsVals* record_;
    TimgData* reader_;
    LocaleFormats formats_;
};
