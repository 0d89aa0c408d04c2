// The information panel ("Main Info"): a histogram of the current image above a read-only grid of
// the current file's general information and the rows of its format. The same name and value lines
// feed the CSV export and the information sheets.
#pragma once

#include "core/ParentFrame.h"

#include <QImage>
#include <QStringList>

class QFrame;
struct TViewState;
class QTableWidget;
class TAdvGlowButton;
class TAdvPanel;
class THistogramBox;
class TPrintGrid;

class TFrMain : public TFrParent
{
    Q_OBJECT

public:
    explicit TFrMain(QWidget* owner = nullptr);
    ~TFrMain() override;

    void ApplyLanguage() override;

    QWidget* AdvPanel1;
    TAdvPanel* plHistogram;
    QFrame* Bevel1;
    // Column 0 keeps each line's name (shown through the field-name texts), column 1 its value.
    QTableWidget* StrGrid;
    TAdvGlowButton* gbtnLables;
    TAdvGlowButton* gbtnGray;
    TAdvGlowButton* gbtnRed;
    TAdvGlowButton* gbtnGreen;
    TAdvGlowButton* gbtnBlue;
    THistogramBox* HistogramBox1;
    // The histogram's source outside viewer mode: the main window puts the browser's cached
    // thumbnail here (or empties it) before ShowCurrent.
    QImage Thumbnail;

    // Appends the general lines of the current image and, with withFormat, its format section.
    void BuildInfoList(QStringList& list, bool withFormat) const;
    // The histogram and the grid of the current file.
    void ShowCurrent();
    // The histogram of the current image: its full bitmap with fullImage (viewer mode), else the
    // thumbnail, made here when the main window supplied none.
    void AttachHistogram(bool fullImage);
    // The main window's display state, read for its viewer mode; not owned.
    void SetViewState(const TViewState* view) { view_ = view; }
    void ClearValues();
    void HidePanel();
    void ShowPanel();

    // The lines as a block of an information sheet: a title over both columns, then the lines
    // that have a value.
    void AppendToPrintGrid(TPrintGrid& grid, const QString& title) const;
    // The general lines as column column of a sheet that has one column per file.
    void AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column) const;

    // The grid's hint for a cell: title and text.
    struct THint
    {
        QString Title;
        QString Text;
    };
    THint GridHint(int row, int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TViewState* view_ = nullptr;
    void ChannelClick(TAdvGlowButton* button, unsigned channel);
    void gbtnLablesClick();
    void plHistogramCaptionClick();
};
