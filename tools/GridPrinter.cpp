#include "tools/GridPrinter.h"

#include "core/ParentForm.h"
#include "core/SheetLines.h"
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
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Room beside the page in the preview: its grey border and a vertical scroll bar.
constexpr int ReadableMargin = 80;

// One cell's text laid out in lines for its width: a word wider than the cell breaks inside it, and
// every line break of the exports' text rule is one here too, so that nothing falls outside the cell.
class TCellText
{
public:
    TCellText(const QString& text, const QFont& font, QPaintDevice* device, qreal width, Qt::Alignment align)
        : layout_(QString(ExportText(text)).replace(u'\n', QChar::LineSeparator), font, device)
    {
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        layout_.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(std::max<qreal>(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout_.endLayout();
        height_ = y;
    }

    qreal Height() const { return height_; }
    int Lines() const { return layout_.lineCount(); }

    // How many lines from first fit into height; at least one, so that a page always moves on.
    int LinesFitting(int first, qreal height) const
    {
        int last = first;
        const qreal top = layout_.lineAt(first).y();
        while (last < Lines() && (last == first || Bottom(last) - top <= height))
            ++last;
        return last - first;
    }

    qreal HeightOf(int first, int count) const
    {
        if (count <= 0)
            return 0;
        return Bottom(first + count - 1) - layout_.lineAt(first).y();
    }

    // Paints count lines from first with their top at origin.
    void Paint(QPainter& painter, QPointF origin, int first, int count) const
    {
        const qreal top = first < Lines() ? layout_.lineAt(first).y() : 0;
        for (int i = first; i < first + count; ++i)
            layout_.lineAt(i).draw(&painter, origin - QPointF(0, top));
    }

private:
    qreal Bottom(int line) const { return layout_.lineAt(line).y() + layout_.lineAt(line).height(); }

    QTextLayout layout_;
    qreal height_ = 0;
};

// Where each cell goes on a page, measured once for the whole grid.
class TGridLayout
{
public:
    TGridLayout(const TPrintGridTable& grid, const QFont& font, const QFont& bold, QPaintDevice* device,
                qreal pageWidth)
        : grid_(grid)
    {
        const int rows = grid.RowCount();
        const int cols = grid.ColCount();
        owner_.assign(size_t(rows), std::vector<int>(size_t(cols), -1));
        const auto& merges = grid.Merges();
        for (size_t i = 0; i < merges.size(); ++i)
            for (int r = merges[i].Row; r < merges[i].Row + merges[i].RowSpan; ++r)
                for (int c = merges[i].Col; c < merges[i].Col + merges[i].ColSpan; ++c)
                    owner_[size_t(r)][size_t(c)] = int(i);

        const QFontMetricsF metrics(font, device);
        pad_ = metrics.height() * 0.3;
        // Natural widths from the single cells' longest lines; a column never takes more than half
        // the page.
        widths_.assign(size_t(cols), metrics.height() * 2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (owner_[size_t(r)][size_t(c)] < 0)
                    for (const QString& line : ExportText(grid.Cell(c, r)).split(u'\n'))
                        widths_[size_t(c)] =
                            std::max(widths_[size_t(c)],
                                     std::min(pageWidth / 2, metrics.horizontalAdvance(line) + 2 * pad_ + 1));
        qreal sum = 0;
        for (qreal w : widths_)
            sum += w;
        // The table fills the page's width: the last column takes what is left, or all columns shrink.
        if (sum < pageWidth)
            widths_.back() += pageWidth - sum;
        else
            for (qreal& w : widths_)
                w *= pageWidth / sum;

        // Each cell's text, kept by the row and column it starts at.
        texts_.resize(size_t(rows));
        heights_.assign(size_t(rows), metrics.height() + 2 * pad_);
        for (int r = 0; r < rows; ++r) {
            texts_[size_t(r)].resize(size_t(cols));
            for (int c = 0; c < cols; ++c) {
                const int m = owner_[size_t(r)][size_t(c)];
                if (m >= 0 && (merges[size_t(m)].Row != r || merges[size_t(m)].Col != c))
                    continue;
                const bool merged = m >= 0;
                const qreal width = merged ? SpanWidth(c, merges[size_t(m)].ColSpan) : widths_[size_t(c)];
                texts_[size_t(r)][size_t(c)] =
                    std::make_unique<TCellText>(grid.Cell(c, r), merged ? bold : font, device,
                                                width - 2 * pad_, merged ? Qt::AlignHCenter : Qt::AlignLeft);
                if (!merged)
                    heights_[size_t(r)] =
                        std::max(heights_[size_t(r)], texts_[size_t(r)][size_t(c)]->Height() + 2 * pad_);
            }
        }
        // A merged text that needs more room than its rows have gets it in its last row.
        for (const TCellMerge& m : merges) {
            const qreal need = texts_[size_t(m.Row)][size_t(m.Col)]->Height() + 2 * pad_;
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

    // Paints row with its top at y: every cell it starts, merged ones over their whole range, each
    // text centred in its cell's height.
    void PaintRow(QPainter& painter, int row, qreal y) const
    {
        ForEachCell(row, [&](int, qreal x, qreal width, qreal height, const TCellText& text) {
            painter.drawRect(QRectF(x, y, width, height));
            const qreal top = y + std::max(pad_, (height - text.Height()) / 2);
            text.Paint(painter, QPointF(x + pad_, top), 0, text.Lines());
        });
    }

    // Paints a row taller than a page: each page takes as many lines of every cell as fit below
    // top, and the row goes on at the top of the next page until every line is printed.
    void PaintTallRow(QPainter& painter, QPrinter& printer, int row, qreal& y, qreal pageHeight) const
    {
        std::vector<int> next(size_t(grid_.ColCount()), 0);
        const auto done = [&] {
            bool all = true;
            ForEachCell(row, [&](int c, qreal, qreal, qreal, const TCellText& text) {
                all = all && next[size_t(c)] >= text.Lines();
            });
            return all;
        };
        for (bool first = true; first || !done(); first = false) {
            if (!first || pageHeight - y < 4 * pad_) {
                printer.newPage();
                y = 0;
            }
            const qreal room = pageHeight - y - 2 * pad_;
            qreal used = 0;
            std::vector<int> counts(next.size(), 0);
            ForEachCell(row, [&](int c, qreal, qreal, qreal, const TCellText& text) {
                if (next[size_t(c)] < text.Lines()) {
                    counts[size_t(c)] = text.LinesFitting(next[size_t(c)], room);
                    used = std::max(used, text.HeightOf(next[size_t(c)], counts[size_t(c)]));
                }
            });
            const qreal height = used + 2 * pad_;
            ForEachCell(row, [&](int c, qreal x, qreal width, qreal, const TCellText& text) {
                painter.drawRect(QRectF(x, y, width, height));
                text.Paint(painter, QPointF(x + pad_, y + pad_), next[size_t(c)], counts[size_t(c)]);
                next[size_t(c)] += counts[size_t(c)];
            });
            y += height;
        }
    }

private:
    // Calls paint (column, left, width, height, text) for every cell that starts in row.
    template <class TPaint> void ForEachCell(int row, TPaint&& paint) const
    {
        qreal x = 0;
        for (int c = 0; c < grid_.ColCount(); ++c) {
            const int m = owner_[size_t(row)][size_t(c)];
            if (const auto& text = texts_[size_t(row)][size_t(c)]) {
                if (m < 0) {
                    paint(c, x, widths_[size_t(c)], heights_[size_t(row)], *text);
                } else {
                    const TCellMerge& merge = grid_.Merges()[size_t(m)];
                    qreal height = 0;
                    for (int r = row; r < row + merge.RowSpan; ++r)
                        height += heights_[size_t(r)];
                    paint(c, x, SpanWidth(c, merge.ColSpan), height, *text);
                }
            }
            x += widths_[size_t(c)];
        }
    }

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

    const TPrintGridTable& grid_;
    qreal pad_ = 0;
    std::vector<std::vector<int>> owner_;
    std::vector<qreal> widths_;
    std::vector<qreal> heights_;
    std::vector<std::vector<std::unique_ptr<TCellText>>> texts_;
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
            // A row taller than a page goes on over the next pages.
            if (layout.Height(r) > page.height()) {
                layout.PaintTallRow(painter, printer, r, y, page.height());
                continue;
            }
            if (y > 0 && y + layout.Height(r) > page.height()) {
                printer.newPage();
                y = 0;
            }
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
