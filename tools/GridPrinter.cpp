#include "tools/GridPrinter.h"

#include "core/ParentForm.h"
#include "widgets/PrintGridTable.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

constexpr int TextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter;
constexpr int CaptionFlags = Qt::TextWordWrap | Qt::AlignCenter;
// Room beside the page in the preview: its grey border and a vertical scroll bar.
constexpr int ReadableMargin = 80;

// Where each cell goes on a page, measured once for the whole grid.
class TGridLayout
{
public:
    TGridLayout(const TPrintGridTable& grid, const QFont& font, const QFont& bold, QPaintDevice* device,
                qreal pageWidth)
        : grid_(grid), font_(font), bold_(bold), device_(device)
    {
        const int rows = grid.RowCount();
        const int cols = grid.ColCount();
        owner_.assign(size_t(rows), std::vector<int>(size_t(cols), -1));
        const auto& merges = grid.Merges();
        for (size_t i = 0; i < merges.size(); ++i)
            for (int r = merges[i].Row; r < merges[i].Row + merges[i].RowSpan; ++r)
                for (int c = merges[i].Col; c < merges[i].Col + merges[i].ColSpan; ++c)
                    owner_[size_t(r)][size_t(c)] = int(i);

        const QFontMetricsF metrics(font_, device_);
        pad_ = metrics.height() * 0.3;
        // Natural widths from the single cells; a column never takes more than half the page.
        widths_.assign(size_t(cols), metrics.height() * 2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (owner_[size_t(r)][size_t(c)] < 0)
                    widths_[size_t(c)] =
                        std::max(widths_[size_t(c)],
                                 std::min(pageWidth / 2,
                                          metrics.boundingRect(grid.Cell(c, r)).width() + 2 * pad_ + 1));
        qreal sum = 0;
        for (qreal w : widths_)
            sum += w;
        // The table fills the page's width: the last column takes what is left, or all columns shrink.
        if (sum < pageWidth)
            widths_.back() += pageWidth - sum;
        else
            for (qreal& w : widths_)
                w *= pageWidth / sum;

        heights_.assign(size_t(rows), metrics.height() + 2 * pad_);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (owner_[size_t(r)][size_t(c)] < 0)
                    heights_[size_t(r)] =
                        std::max(heights_[size_t(r)], TextHeight(grid.Cell(c, r), widths_[size_t(c)], false));
        // A merged text that needs more room than its rows have gets it in its last row.
        for (const TCellMerge& m : merges) {
            const qreal need = TextHeight(grid.Cell(m.Col, m.Row), SpanWidth(m.Col, m.ColSpan), true);
            qreal have = 0;
            for (int r = m.Row; r < m.Row + m.RowSpan; ++r)
                have += heights_[size_t(r)];
            if (need > have)
                heights_[size_t(m.Row + m.RowSpan - 1)] += need - have;
        }
    }

    int Rows() const { return grid_.RowCount(); }
    qreal Height(int row) const { return heights_[size_t(row)]; }

    // The last row that must stay on the page with row: the end of every merge reaching below it, and
    // below a heading (a cell over the whole width) the first row it heads.
    int GroupEnd(int row) const
    {
        int end = MergeEnd(row);
        while (IsHeading(end) && end + 1 < Rows())
            end = MergeEnd(end + 1);
        return end;
    }

    // Paints row with its top at y: every cell it starts, merged ones over their whole range.
    void PaintRow(QPainter& painter, int row, qreal y) const
    {
        qreal x = 0;
        for (int c = 0; c < grid_.ColCount(); ++c) {
            const int m = owner_[size_t(row)][size_t(c)];
            if (m < 0) {
                const QRectF cell(x, y, widths_[size_t(c)], heights_[size_t(row)]);
                painter.setFont(font_);
                painter.drawRect(cell);
                painter.drawText(cell.adjusted(pad_, pad_, -pad_, -pad_), TextFlags, grid_.Cell(c, row));
            } else {
                const TCellMerge& merge = grid_.Merges()[size_t(m)];
                if (merge.Row == row && merge.Col == c) {
                    qreal height = 0;
                    for (int r = row; r < row + merge.RowSpan; ++r)
                        height += heights_[size_t(r)];
                    const QRectF cell(x, y, SpanWidth(c, merge.ColSpan), height);
                    painter.setFont(bold_);
                    painter.drawRect(cell);
                    painter.drawText(cell.adjusted(pad_, pad_, -pad_, -pad_), CaptionFlags,
                                     grid_.Cell(c, row));
                }
            }
            x += widths_[size_t(c)];
        }
    }

private:
    int MergeEnd(int row) const
    {
        int end = row;
        for (int r = row; r <= end; ++r)
            for (int c = 0; c < grid_.ColCount(); ++c) {
                const int m = owner_[size_t(r)][size_t(c)];
                if (m >= 0) {
                    const TCellMerge& merge = grid_.Merges()[size_t(m)];
                    end = std::max(end, merge.Row + merge.RowSpan - 1);
                }
            }
        return end;
    }

    bool IsHeading(int row) const
    {
        const int m = owner_[size_t(row)][0];
        return m >= 0 && grid_.Merges()[size_t(m)].ColSpan == grid_.ColCount();
    }

    qreal SpanWidth(int col, int span) const
    {
        qreal w = 0;
        for (int c = col; c < col + span; ++c)
            w += widths_[size_t(c)];
        return w;
    }

    qreal TextHeight(const QString& text, qreal width, bool caption) const
    {
        const QFontMetricsF metrics(caption ? bold_ : font_, device_);
        const QRectF box(0, 0, std::max<qreal>(1, width - 2 * pad_), 1e6);
        return metrics.boundingRect(box, caption ? CaptionFlags : TextFlags, text).height() + 2 * pad_;
    }

    const TPrintGridTable& grid_;
    QFont font_;
    QFont bold_;
    QPaintDevice* device_;
    qreal pad_ = 0;
    std::vector<std::vector<int>> owner_;
    std::vector<qreal> widths_;
    std::vector<qreal> heights_;
};

} // namespace

namespace {

QString PrinterFailure(const QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return printer.outputFileName().isEmpty()
                   ? QStringLiteral("The printer could not be started: no file was chosen for the PDF.")
                   : QStringLiteral("The printer could not be started: the file %1 could not be written.")
                         .arg(printer.outputFileName());
    return QStringLiteral("The printer could not be started: %1 did not accept the job.")
        .arg(printer.printerName());
}

} // namespace

bool PaintGrid(const TPrintGridTable& grid, QPrinter& printer, QString& reason)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        // Qt leaves a printer whose start failed active: it refuses every later start and every
        // change of its settings (the file chosen next) until its engine has ended.
        if (printer.printerState() == QPrinter::Active && printer.paintEngine())
            printer.paintEngine()->end();
        reason = PrinterFailure(printer);
        return false;
    }
    const QRectF page(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    QFont bold = font;
    bold.setBold(true);
    const TGridLayout layout(grid, font, bold, &printer, page.width() - 1);
    painter.setPen(QPen(Qt::black, 0));

    qreal y = 0;
    for (int row = 0; row < layout.Rows();) {
        const int end = layout.GroupEnd(row);
        qreal height = 0;
        for (int r = row; r <= end; ++r)
            height += layout.Height(r);
        if (y > 0 && y + height > page.height()) {
            printer.newPage();
            y = 0;
        }
        for (int r = row; r <= end; ++r) {
            layout.PaintRow(painter, r, y);
            y += layout.Height(r);
        }
        row = end + 1;
    }
    if (painter.end())
        return true;
    reason = PrinterFailure(printer);
    return false;
}

TPreviewDlg::TPreviewDlg(const TPrintGridTable& grid, QPrinter& printer, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PreviewDlg"));
    Preview = new QPrintPreviewWidget(&printer, this);
    Preview->setObjectName(QStringLiteral("Preview"));
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, [&grid](QPrinter* target) {
        QString unused; // the preview's own pages do not fail to start
        PaintGrid(grid, *target, unused);
    });
    connect(Preview, &QPrintPreviewWidget::previewChanged, this, &TPreviewDlg::UpdateButtons);

    const auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    btnPrevious = button("btnPrevious");
    btnNext = button("btnNext");
    btnPrint = button("btnPrint");
    btnClose = button("btnClose");
    connect(btnPrevious, &QPushButton::clicked, this, [this] {
        Preview->setCurrentPage(Preview->currentPage() - 1);
        UpdateButtons();
    });
    connect(btnNext, &QPushButton::clicked, this, [this] {
        Preview->setCurrentPage(Preview->currentPage() + 1);
        UpdateButtons();
    });
    // Not the preview widget's own print: it paints on the printer as it stands, which with no
    // printer set up (or no file named for the PDF) fails without a word.
    connect(btnPrint, &QPushButton::clicked, this, &TPreviewDlg::PrintRequested);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnPrevious, btnNext, btnPrint})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Preview, 1);

    // Large enough to read: the page fills the width, shown as wide as it prints where the screen
    // allows, and the dialog as high as the screen. It opens near the top left, as it always has.
    Preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const qreal pageWidth = printer.pageLayout().fullRect(QPageLayout::Inch).width() * logicalDpiX();
    const int width = std::min(int(pageWidth) + ReadableMargin, area.width() * 9 / 10);
    const int height = area.height() * 9 / 10;
    resize(width, height);
    move(area.left() + std::min(100, area.width() - width),
         area.top() + std::min(100, area.height() - height));
    ApplyLanguage();
}

void TPreviewDlg::ApplyLanguage()
{
    setWindowTitle(LangText("cap_preview"));
    btnClose->setText(LangText("cap_close"));
    btnNext->setText(LangText("cap_next"));
    btnPrevious->setText(LangText("cap_previous"));
    btnPrint->setText(LangText("cap_print"));
}

void TPreviewDlg::UpdateButtons()
{
    btnPrevious->setEnabled(Preview->currentPage() > 1);
    btnNext->setEnabled(Preview->currentPage() < Preview->pageCount());
}
