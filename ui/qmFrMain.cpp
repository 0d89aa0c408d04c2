/*
 * Implements the main information panel: a collapsible histogram panel with channel and label
 * buttons above a two-column table of the current file's info lines. ShowCurrent builds the table
 * from ShownLines and starts the histogram through AttachHistogram. When the file type is unknown,
 * ShownLines cuts the lines down to the file system's own ones. Histograms are computed on a pool
 * of two threads under a shared generation counter; each new request, AttachHistogram and the
 * destructor raise it, so older workers and their queued results drop themselves. A decode failure
 * reaches PictureRefused, which updates or inserts a "Picture" row. The collapse state and label
 * visibility are read from the settings in the constructor and written back in the destructor.
 */
#include "ui/qmFrMain.h"

#include "base/qmIniRegistry.h"
#include "core/Design.h"
#include "core/InfoLines.h"
#include "core/ParentForm.h"
#include "core/ViewState.h"
#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "imaging/Histogram.h"
#include "imaging/ImageIO.h"
#include "ui/SheetBlocks.h"
#include "widgets/AdvPanel.h"
#include "widgets/GlowButton.h"
#include "widgets/HistogramBox.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Full height of the expanded histogram panel.
constexpr int HistogramPanelHeight = 177;
// Largest side of the histogram thumbnail; it is also the size asked of the loader.
constexpr int ThumbnailSide = 120;
constexpr int NameColumnWidth = 150;
// Default height of every table row.
constexpr int RowHeight = 21;
// The grid's active-cell end colour, which section headings are drawn in.
const QColor HeadingColor(0xEE, 0x95, 0x15);

// The name of the line that says why the picture cannot be shown.
const QString RefusalLine = QStringLiteral("Picture");

// Column 0 items keep the line's raw name under NameRole and whether it is a section line under
// HeadingRole; the shown text is made from the name when painted.
constexpr int NameRole = Qt::UserRole;
constexpr int HeadingRole = Qt::UserRole + 1;

// Column 0 shows the field-name text of the line's name on the fixed-cell gradient; headings are
// drawn in the heading colour, everything else black; no focus rectangle.
class TInfoDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The gradient is filled before the base paint, so the cell's text is drawn over it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() == 0) {
            QLinearGradient gradient(option.rect.topLeft(), option.rect.bottomLeft());
            gradient.setColorAt(0, DesignToolbarColor);
            gradient.setColorAt(1, DesignToolbarColorTo);
            painter->fillRect(option.rect, gradient);
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Clearing the focus flag is what suppresses the focus rectangle.
        option->state &= ~QStyle::State_HasFocus;
        const bool heading = index.data(HeadingRole).toBool();
        if (index.column() == 0)
            option->text = DicText(index.data(NameRole).toString());
        // A heading spans both columns, so only its column 0 cell is coloured; normal and selected
        // text are both set so selection does not change the colour.
        const QColor text = heading && index.column() == 0 ? HeadingColor : QColor(Qt::black);
        option->palette.setColor(QPalette::Text, text);
        option->palette.setColor(QPalette::HighlightedText, text);
        if (heading)
            option->font.setBold(true);
    }
};

// A small square of the channel's colour; the labels button shows an axis with ticks.
QIcon SwatchIcon(const QColor& color)
{
    // A 10x10 filled square; drawRect(0, 0, 9, 9) outlines it exactly along the outermost pixels
    // in a darker shade.
    QPixmap pixmap(10, 10);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(color.darker(160));
    painter.drawRect(0, 0, 9, 9);
    return QIcon(pixmap);
}

QIcon LabelsIcon()
{
    // A 12x10 transparent pixmap: vertical axis at x=1, horizontal axis at y=8, three ticks below
    // it and two to its left.
    QPixmap pixmap(12, 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawLine(1, 0, 1, 8);
    painter.drawLine(1, 8, 11, 8);
    for (int x : {4, 7, 10})
        painter.drawLine(x, 8, x, 9);
    for (int y : {1, 4})
        painter.drawLine(0, y, 1, y);
    return QIcon(pixmap);
}

} // namespace

TFrMain::TFrMain(QWidget* owner) : TFrParent(owner)
{
    setObjectName(QStringLiteral("FrMain"));
    // One histogram for the file shown and one for the file stepped to while it is still made.
    pool_.setMaxThreadCount(2);
    auto* frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    AdvPanel1 = new QFrame(this);
    AdvPanel1->setObjectName(QStringLiteral("AdvPanel1"));
    frameLayout->addWidget(AdvPanel1);
    auto* column = new QVBoxLayout(AdvPanel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    plHistogram = new TAdvPanel(AdvPanel1);
    plHistogram->setObjectName(QStringLiteral("plHistogram"));
    plHistogram->SetCaption(QStringLiteral("Histogram"));
    plHistogram->SetFullHeight(HistogramPanelHeight);
    // Member to set, object name, icon and initial check state; red, green and blue start checked,
    // matching the channels given to the histogram box below.
    const struct
    {
        TAdvGlowButton* TFrMain::*Button;
        const char* Name;
        QIcon Icon;
        bool Pressed;
    } buttons[] = {
        {&TFrMain::gbtnLables, "gbtnLables", LabelsIcon(), false},
        {&TFrMain::gbtnGray, "gbtnGray", SwatchIcon(QColor(128, 128, 128)), false},
        {&TFrMain::gbtnRed, "gbtnRed", SwatchIcon(QColor(220, 0, 0)), true},
        {&TFrMain::gbtnGreen, "gbtnGreen", SwatchIcon(QColor(0, 170, 0)), true},
        {&TFrMain::gbtnBlue, "gbtnBlue", SwatchIcon(QColor(0, 0, 230)), true},
    };
    for (const auto& b : buttons) {
        auto* button = new TAdvGlowButton;
        button->setObjectName(QString::fromLatin1(b.Name));
        button->setCheckable(true);
        button->setChecked(b.Pressed);
        button->setIcon(b.Icon);
        button->setIconSize(QSize(12, 10));
        button->setFixedSize(20, 17);
        plHistogram->AddCaptionButton(button);
        // Stores the new button into the member named in the table.
        this->*b.Button = button;
    }
    HistogramBox1 = new THistogramBox(plHistogram->Body());
    HistogramBox1->setObjectName(QStringLiteral("HistogramBox1"));
    HistogramBox1->SetChannels(THistogramBox::ChannelRed | THistogramBox::ChannelGreen |
                               THistogramBox::ChannelBlue);
    // Labels start off; the stored setting below decides their final state.
    HistogramBox1->SetLabels(0);
    HistogramBox1->SetGrayColor(QColor(128, 128, 128));
    auto* body = new QVBoxLayout(plHistogram->Body());
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(HistogramBox1);
    column->addWidget(plHistogram);

    Bevel1 = new QFrame(AdvPanel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Raised);
    Bevel1->setFixedHeight(3);
    column->addWidget(Bevel1);

    StrGrid = new QTableWidget(0, 2, AdvPanel1);
    StrGrid->setObjectName(QStringLiteral("StrGrid"));
    StrGrid->horizontalHeader()->hide();
    StrGrid->verticalHeader()->hide();
    StrGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    StrGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    StrGrid->setColumnWidth(0, NameColumnWidth);
    // A minimum of 1 lets rows be as low as wanted; the default height applies to new rows.
    StrGrid->verticalHeader()->setMinimumSectionSize(1);
    StrGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
    // The table only displays values; nothing is edited in it.
    StrGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StrGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StrGrid->setWordWrap(false);
    StrGrid->setItemDelegate(new TInfoDelegate(StrGrid));
    // The table is filtered for focus on mouse entry and its viewport for tool tips; eventFilter
    // tells them apart by the watched object.
    StrGrid->installEventFilter(this);
    StrGrid->viewport()->installEventFilter(this);
    // Hidden until ShowCurrent fills it.
    StrGrid->hide();
    column->addWidget(StrGrid, 1);

    connect(gbtnRed, &QToolButton::clicked, this,
            [this] { ChannelClick(gbtnRed, THistogramBox::ChannelRed); });
    connect(gbtnGreen, &QToolButton::clicked, this,
            [this] { ChannelClick(gbtnGreen, THistogramBox::ChannelGreen); });
    connect(gbtnBlue, &QToolButton::clicked, this,
            [this] { ChannelClick(gbtnBlue, THistogramBox::ChannelBlue); });
    connect(gbtnGray, &QToolButton::clicked, this,
            [this] { ChannelClick(gbtnGray, THistogramBox::ChannelGray); });
    connect(gbtnLables, &QToolButton::clicked, this, &TFrMain::gbtnLablesClick);
    connect(plHistogram, &TAdvPanel::CaptionClicked, this, &TFrMain::plHistogramCaptionClick);

    const TRegestrySettings settings;
    // The stored label setting drives both the box and the button's check state, so the two agree
    // from the start.
    plHistogram->SetCollapsed(settings.ReadHistCollapsed());
    const bool labels = settings.ReadHistShowLabels();
    HistogramBox1->SetLabels(labels ? THistogramBox::LabelsVertical | THistogramBox::LabelsHorizontal : 0);
    gbtnLables->setChecked(labels);
}

TFrMain::~TFrMain()
{
    // A histogram still being made is dropped; its worker must not outlive the frame.
    ++*generation_;
    // Raising the counter makes a running worker skip its remaining steps and result; clear
    // removes tasks not yet started, and waitForDone blocks until the running one returns.
    pool_.clear();
    pool_.waitForDone();
    const TRegestrySettings settings;
    settings.WriteHistCollapsed(plHistogram->Collapsed());
    settings.WriteHistShowLabels(HistogramBox1->Labels() != 0);
}

void TFrMain::ApplyLanguage()
{
    plHistogram->SetCaption(LangText("cap_histogram"));
    gbtnGray->setToolTip(LangText("cap_histogram_gray"));
    gbtnGreen->setToolTip(LangText("cap_histogram_green"));
    gbtnRed->setToolTip(LangText("cap_histogram_red"));
    gbtnBlue->setToolTip(LangText("cap_histogram_blue"));
    gbtnLables->setToolTip(LangText("cap_show_labels"));
    StrGrid->viewport()->update(); // column 0 shows the field names of the new language
    // The values are worded as the lines are made ("Yes", "pixels"): the lines of the file shown are
    // made again. Emptied values (several files selected) stay empty.
    if (!DM || StrGrid->isHidden() || DM->ImageMain.Params.FILENAME.empty())
        return;
    // Row i is paired with line i; it is rewritten only when both items exist, its value is not
    // empty and its stored name equals the line's name, so heading rows, which have no value item,
    // are left alone.
    const QStringList lines = ShownLines();
    for (int row = 0; row < StrGrid->rowCount() && row < lines.size(); ++row) {
        QTableWidgetItem* name = StrGrid->item(row, 0);
        QTableWidgetItem* value = StrGrid->item(row, 1);
        if (name && value && !value->text().isEmpty() && name->data(NameRole) == LineName(lines[row]))
            value->setText(LineValue(lines[row]));
    }
}

void TFrMain::BuildInfoList(QStringList& list, bool withFormat) const
{
    // Without the data module the list is left unchanged.
    if (DM)
        list << InfoLines(DM->ImageMain, withFormat);
}

bool TFrMain::CurrentUnreadable() const
{
    // Unreadable means a file name is set but no reader recognised the file's type.
    return DM && !DM->ImageMain.Params.FILENAME.empty() && DM->ImageMain.Params.FILETYPE == FormatUnknown;
}

QStringList TFrMain::ShownLines() const
{
    QStringList lines;
    BuildInfoList(lines, true);
    // A readable file shows every line as built.
    if (!CurrentUnreadable())
        return lines;
    // What the file system says of the file itself; every value a reader gives would be another
    // file's or a default.
    static const QStringList own = {QStringLiteral("Filename"),   QStringLiteral("Filepath"),
                                    QStringLiteral("Filetype"),   QStringLiteral("FileSize"),
                                    QStringLiteral("CreateTime"), QStringLiteral("WriteTime")};
    // Order is kept: the own lines pass as they are, Filetype is replaced by the reason text, and
    // every other line is dropped.
    QStringList kept;
    for (const QString& line : lines) {
        const QString name = LineName(line);
        // A reader that says why (a header beyond what is read) is believed: the file is not damaged.
        const std::string& why = DM->ImageMain.ReaderReason;
        if (name == QLatin1String("Filetype"))
            kept << name + u'=' +
                        (why.empty()
                             ? LangTextOr("mess_file_unreadable", "This file cannot be read or is damaged.")
                             : RefusalText(QString::fromStdString(why)));
        else if (own.contains(name))
            kept << line;
    }
    return kept;
}

void TFrMain::ShowCurrent()
{
    // The histogram is attached first; in viewer mode AttachHistogram starts no thumbnail decode.
    AttachHistogram(view_ && view_->ViewerMode);
    const QStringList lines = ShownLines();
    StrGrid->show();
    // Spans of the previous file are removed before the rows are reused.
    StrGrid->clearSpans();
    // At least one row stays even when there are no lines.
    StrGrid->setRowCount(std::max<qsizetype>(1, lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        const QString& line = lines[row];
        const bool heading = IsSectionLine(line);
        auto* name = new QTableWidgetItem;
        name->setData(NameRole, LineName(line));
        name->setData(HeadingRole, heading);
        name->setFlags(Qt::ItemIsEnabled);
        StrGrid->setItem(row, 0, name);
        if (heading) {
            // A heading spans both columns and loses its value item, so later code finds no item
            // in column 1 on that row.
            StrGrid->setSpan(row, 0, 1, 2);
            delete StrGrid->takeItem(row, 1);
        } else {
            StrGrid->setItem(row, 1, new QTableWidgetItem(LineValue(line)));
        }
    }
}

QString TFrMain::RefusalText(const QString& reason)
{
    // Translated text with an English fallback; the reason fills %1.
    return LangTextOr("text_cannot_be_shown", "cannot be shown: %1").arg(reason);
}

void TFrMain::PictureRefused(const QString& path, const QString& reason)
{
    // Ignored when the reason is empty, the table is hidden, or the path is not the file shown
    // now, as with a late result.
    if (!DM || reason.isEmpty() || StrGrid->isHidden() ||
        path != QString::fromStdU16String(DM->ImageMain.Params.FILENAME))
        return;
    // An existing Picture row is updated in place instead of adding a second one.
    int row = 0;
    for (; row < StrGrid->rowCount(); ++row) {
        const QTableWidgetItem* name = StrGrid->item(row, 0);
        if (name && name->data(NameRole) == RefusalLine) {
            StrGrid->item(row, 1)->setText(RefusalText(reason));
            return;
        }
    }
    // Beside the file's type: the header lines stand, the picture they describe does not show.
    for (row = 0; row < StrGrid->rowCount(); ++row) {
        const QTableWidgetItem* name = StrGrid->item(row, 0);
        if (name && name->data(NameRole) == QLatin1String("Filetype"))
            break;
    }
    // Insert below Filetype; when none is found row equals rowCount, and min keeps the insert at
    // the end. Example: Filetype at row 3 gives row 4; with 10 rows and no Filetype row, row stays
    // 10.
    row = std::min(row + 1, StrGrid->rowCount());
    StrGrid->insertRow(row);
    auto* name = new QTableWidgetItem;
    name->setData(NameRole, RefusalLine);
    name->setData(HeadingRole, false);
    name->setFlags(Qt::ItemIsEnabled);
    StrGrid->setItem(row, 0, name);
    StrGrid->setItem(row, 1, new QTableWidgetItem(RefusalText(reason)));
}

QImage TFrMain::MakeHistogramThumbnail(const QString& path, QString& reason)
{
    // A loader of its own; the data module's current image is not used for the decode.
    TImageIO io;
    if (DM)
        DM->FollowLoad(io.Progress);
    // The loader is asked for at most 120x120; on failure reason gets its error text and a null
    // image is returned.
    if (!io.LoadFromFile(path, ThumbnailSide, ThumbnailSide)) {
        reason = io.errorString();
        return QImage();
    }
    const QImage& image = io.Bitmap;
    // Fitted without padding, so that counting it sees only the picture.
    if (image.width() <= ThumbnailSide && image.height() <= ThumbnailSide)
        return image;
    return image.scaled(ThumbnailSide, ThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void TFrMain::AttachHistogram(bool fullImage)
{
    // The panel is shown even when there is nothing to count; the box then gets an empty
    // histogram.
    plHistogram->show();
    // Whatever is on its way belongs to the file shown before.
    ++*generation_;
    // Nothing is outstanding once the counter has been raised.
    pending_ = false;
    if (!DM)
        return;
    TImageProcessor& processor = DM->ImageProc1;
    HistogramBox1->AttachProcessor(&processor);
    const QString path = QString::fromStdU16String(DM->ImageMain.Params.FILENAME);
    // With no file or an unreadable one the cached thumbnail is dropped and an empty histogram is
    // shown.
    if (CurrentUnreadable() || path.isEmpty()) {
        Thumbnail = QImage();
        processor.AttachImage(QImage());
        HistogramBox1->SetHistogram(THistogram{});
        return;
    }
    // A Thumbnail already held is used at once, converted to RGB888 first, as the worker does for
    // thumbnails it decodes.
    if (!Thumbnail.isNull()) {
        if (Thumbnail.format() != QImage::Format_RGB888)
            Thumbnail = Thumbnail.convertToFormat(QImage::Format_RGB888);
        processor.AttachImage(Thumbnail);
        // A thumbnail is small: counting it here costs less than handing it over.
        HistogramBox1->Update();
    } else {
        processor.AttachImage(QImage());
        HistogramBox1->SetHistogram(THistogram{});
    }
    // In viewer mode the viewer's whole picture follows; a missing thumbnail is not worth a decode
    // beside the viewer's own.
    if (fullImage || !Thumbnail.isNull())
        return;
    // Otherwise DecodeThumbnail runs on the pool; when none is set the worker yields a null image
    // with an empty reason, which PictureRefused ignores.
    MakeHistogram([decode = DecodeThumbnail,
                   path](QString& reason) { return decode ? decode(path, reason) : QImage(); },
                  true);
}

void TFrMain::WholePictureShown(const QString& path, const QImage& picture)
{
    // Only in viewer mode and only for a non-null picture of the file shown; the picture is
    // counted as given and not stored as Thumbnail.
    if (!DM || !view_ || !view_->ViewerMode || picture.isNull() ||
        path != QString::fromStdU16String(DM->ImageMain.Params.FILENAME))
        return;
    MakeHistogram([picture](QString&) { return picture; }, false);
}

void TFrMain::MakeHistogram(std::function<QImage(QString& reason)> source, bool isThumbnail)
{
    // Each call takes a new generation; the worker and its queued result compare it with the
    // shared counter three times and stop as soon as anything has raised it again.
    const quint64 generation = ++*generation_;
    pending_ = true;
    // The path is captured at request time so PictureRefused can reject a result that belongs to
    // another file.
    const QString path = DM ? QString::fromStdU16String(DM->ImageMain.Params.FILENAME) : QString();
    pool_.start([this, generation, counter = generation_, source = std::move(source), isThumbnail, path] {
        if (*counter != generation)
            return;
        QString reason;
        QImage picture = source(reason);
        // Only thumbnails are converted to RGB888; the viewer's whole picture is counted in its
        // own format.
        if (isThumbnail && !picture.isNull() && picture.format() != QImage::Format_RGB888)
            picture = picture.convertToFormat(QImage::Format_RGB888);
        // The second check skips the count when a newer request came during the decode.
        if (*counter != generation)
            return;
        const THistogram histogram = ComputeHistogram(picture);
        // The result is delivered on this object's thread through a queued call, where the third
        // check drops it if a newer request came meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, generation, counter, picture, histogram, isThumbnail, path, reason] {
                if (*counter != generation)
                    return;
                // A null picture reports the refusal, and the histogram computed for it is still
                // shown.
                if (picture.isNull())
                    PictureRefused(path, reason);
                ShowHistogram(picture, histogram, isThumbnail);
            },
            Qt::QueuedConnection);
    });
}

void TFrMain::ShowHistogram(const QImage& picture, const THistogram& histogram, bool isThumbnail)
{
    pending_ = false;
    // Only a thumbnail result replaces Thumbnail; a viewer picture is attached to the processor
    // but not cached.
    if (isThumbnail)
        Thumbnail = picture;
    if (DM)
        DM->ImageProc1.AttachImage(picture);
    HistogramBox1->SetHistogram(histogram);
    emit HistogramShown();
}

void TFrMain::ClearValues()
{
    // Heading rows have no value item and are skipped; field names stay as they are.
    for (int row = 0; row < StrGrid->rowCount(); ++row)
        if (QTableWidgetItem* value = StrGrid->item(row, 1))
            value->setText(QString());
}

void TFrMain::HidePanel()
{
    StrGrid->hide();
    plHistogram->hide();
}

void TFrMain::ShowPanel()
{
    StrGrid->show();
    plHistogram->show();
}

void TFrMain::AppendToPrintGrid(TPrintGrid& grid, const QString& title) const
{
    QStringList lines;
    // Print lines are built directly, not through ShownLines, so the cut-down lines of an
    // unreadable file do not apply here.
    BuildInfoList(lines, true);
    AppendInfoBlock(grid, title, lines);
}

void TFrMain::AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column) const
{
    QStringList lines;
    // Columns of several files are built without format lines.
    BuildInfoList(lines, false);
    AppendInfoColumn(grid, title, lines, column);
}

TFrMain::THint TFrMain::GridHint(int row, int column) const
{
    // A row without a name item gets an empty hint.
    const QTableWidgetItem* nameItem = StrGrid->item(row, 0);
    if (!nameItem)
        return {};
    const QString name = nameItem->data(NameRole).toString();
    THint hint;
    hint.Title = DicText(name);
    if (column == 1) {
        const QTableWidgetItem* value = StrGrid->item(row, 1);
        // In the value column, an empty or missing value (as on heading rows) shows the
        // not-assigned text.
        hint.Text = value && !value->text().isEmpty() ? value->text() : LangText("cap_not_assigned");
    } else {
        // The name column looks up "<name>_DESC", e.g. "FileSize_DESC"; when DicText returns the
        // key itself, which counts as no entry, the raw name is shown.
        const QString key = name + QStringLiteral("_DESC");
        const QString description = DicText(key);
        hint.Text = description == key ? name : description;
    }
    return hint;
}

bool TFrMain::eventFilter(QObject* watched, QEvent* event)
{
    // The table takes focus when the mouse enters it.
    if (watched == StrGrid && event->type() == QEvent::Enter) {
        StrGrid->setFocus();
    } else if (watched == StrGrid->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = StrGrid->indexAt(help->pos());
        // Outside any cell the tip is hidden and the event is consumed.
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        const THint hint = GridHint(index.row(), index.column());
        // Title in bold over the text; both are HTML-escaped, so values containing "<" or "&" show
        // literally.
        QToolTip::showText(
            help->globalPos(),
            QStringLiteral("<b>%1</b><br>%2").arg(hint.Title.toHtmlEscaped(), hint.Text.toHtmlEscaped()),
            StrGrid->viewport());
        return true;
    }
    return TFrParent::eventFilter(watched, event);
}

void TFrMain::ChannelClick(TAdvGlowButton* button, unsigned channel)
{
    // Adds or removes the channel's bit by the button's new check state; e.g. red|green with blue
    // just checked becomes red|green|blue.
    const unsigned channels = HistogramBox1->Channels();
    HistogramBox1->SetChannels(button->isChecked() ? channels | channel : channels & ~channel);
}

void TFrMain::gbtnLablesClick()
{
    // Both label axes are switched together with the button.
    HistogramBox1->SetLabels(
        gbtnLables->isChecked() ? THistogramBox::LabelsVertical | THistogramBox::LabelsHorizontal : 0);
}

void TFrMain::plHistogramCaptionClick()
{
    // A click on the caption toggles between collapsed and expanded.
    plHistogram->SetCollapsed(!plHistogram->Collapsed());
}
