// The information panel ("Main Info"): a histogram of the current image above a read-only grid of
// the current file's general information and the rows of its format. The same name and value lines
// feed the CSV export and the information sheets.
#pragma once

#include "core/ParentFrame.h"

#include <QImage>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

class QFrame;
struct TViewState;
class QTableWidget;
class TAdvGlowButton;
class TAdvPanel;
class THistogramBox;
struct THistogram;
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
    // The histogram's source: the main window puts the browser's cached thumbnail here (or empties
    // it) before ShowCurrent. A thumbnail made here for want of one replaces it when it arrives.
    QImage Thumbnail;
    // Makes the small picture of a file that the histogram counts when the browser has none, or says
    // why there is none; runs on a worker, never on the window thread. Tests replace it.
    std::function<QImage(const QString& path, QString& reason)> DecodeThumbnail = MakeHistogramThumbnail;
    static QImage MakeHistogramThumbnail(const QString& path, QString& reason);

    // Appends the general lines of the current image and, with withFormat, its format section.
    void BuildInfoList(QStringList& list, bool withFormat) const;
    // The histogram and the grid of the current file. A file that could not be read shows only its
    // own name, place, size and times, and that it cannot be read.
    void ShowCurrent();
    // The histogram of the current image, from the supplied thumbnail, else from one decoded on a
    // worker and shown when it arrives. With fullImage (viewer mode) no decode starts: the histogram
    // of the thumbnail, if any, stands until the viewer's whole picture arrives (WholePictureShown).
    void AttachHistogram(bool fullImage);
    // The viewer shows the whole picture of path: in viewer mode the histogram is counted from it, on
    // a worker, once per picture.
    void WholePictureShown(const QString& path, const QImage& picture);
    // The picture of path was refused (its decode failed): when path is the current file, a line
    // beside its header lines says why.
    void PictureRefused(const QString& path, const QString& reason);
    // The line that says why the current file's picture cannot be shown, as the grid shows it.
    static QString RefusalText(const QString& reason);
    // A histogram is being made off the window thread.
    bool HistogramPending() const { return pending_; }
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

signals:
    // The histogram box shows the histogram of a picture made off the window thread.
    void HistogramShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Counts source's picture on a worker and shows it, unless another histogram was asked for since;
    // a picture the source refused shows the source's reason.
    void MakeHistogram(std::function<QImage(QString& reason)> source, bool isThumbnail);
    void ShowHistogram(const QImage& picture, const THistogram& histogram, bool isThumbnail);
    // The lines of the grid: the record's, or the file's own for a file that could not be read.
    QStringList ShownLines() const;
    // The current record names a file that could not be read.
    bool CurrentUnreadable() const;

    const TViewState* view_ = nullptr;
    QThreadPool pool_;
    // Shared with the workers, which may finish after a newer request.
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
    bool pending_ = false;
    void ChannelClick(TAdvGlowButton* button, unsigned channel);
    void gbtnLablesClick();
    void plHistogramCaptionClick();
};
