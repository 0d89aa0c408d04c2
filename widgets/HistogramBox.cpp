/*
 * Draws a histogram held in a THistogram, which Update recomputes from an attached processor and
 * SetHistogram hands in directly. Each setter stores its value and schedules a repaint. paintEvent
 * first divides the space: a label column on the left, a label row and a grey-scale bar at the
 * bottom, and the plot in what remains. All selected channels share one vertical scale, set by the
 * highest bin among them. Each is drawn either as a filled stepped outline or as a line through
 * the bin centres.
 */
#include "widgets/HistogramBox.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr int Margin = 3;
constexpr int BarHeight = 8;

} // namespace

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setMinimumSize(64, 40);
}

void THistogramBox::Update()
{
    // With no processor attached, the histogram becomes a default-constructed one.
    histogram_ = processor_ ? processor_->CalcHistogram() : THistogram{};
    update();
}

void THistogramBox::SetHistogram(const THistogram& histogram)
{
    histogram_ = histogram;
    update();
}

void THistogramBox::SetChannels(unsigned channels)
{
    channels_ = channels;
    update();
}

void THistogramBox::SetLabels(unsigned labels)
{
    labels_ = labels;
    update();
}

void THistogramBox::SetShowBar(bool show)
{
    showBar_ = show;
    update();
}

void THistogramBox::SetLines(bool lines)
{
    lines_ = lines;
    update();
}

void THistogramBox::SetGrayColor(const QColor& color)
{
    grayColor_ = color;
    update();
}

void THistogramBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // Channels are drawn in this order, so red, then green, then blue paint over grey where they
    // overlap.
    const struct
    {
        unsigned Channel;
        const THistogram::TBins* Bins;
        QColor Color;
    } channels[] = {
        {ChannelGray, &histogram_.Gray, grayColor_},
        {ChannelRed, &histogram_.Red, QColor(220, 0, 0)},
        {ChannelGreen, &histogram_.Green, QColor(0, 170, 0)},
        {ChannelBlue, &histogram_.Blue, QColor(0, 0, 230)},
    };
    // Only selected channels count towards the peak. With none selected, or all counts zero, peak
    // stays 0 and only the empty framed plot is drawn.
    uint32_t peak = 0;
    for (const auto& c : channels)
        if (channels_ & c.Channel)
            peak = std::max(peak, *std::max_element(c.Bins->begin(), c.Bins->end()));

    const QString peakText = QString::number(peak);
    // The label column is as wide as the peak's digits plus 4 pixels, and is empty when vertical
    // labels are off.
    const int left = Margin + (labels_ & LabelsVertical ? metrics.horizontalAdvance(peakText) + 4 : 0);
    int bottom = height() - Margin;
    if (labels_ & LabelsHorizontal)
        bottom -= metrics.height();
    // The bar is placed before bottom is raised for it, so it sits directly above the label row.
    // With height 100, a font 13 high and both options on: bottom goes 97 → 84, the bar spans y
    // 76..84, and the plot ends at 74.
    const QRect bar(left, bottom - BarHeight, width() - Margin - left, BarHeight);
    if (showBar_)
        bottom -= BarHeight + 2;
    const QRect plot(left, Margin, width() - Margin - left, bottom - Margin);
    // A widget too small for any plot draws nothing, not even labels.
    if (plot.width() <= 0 || plot.height() <= 0)
        return;

    painter.fillRect(plot, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    if (peak > 0) {
        // 256 bins across the plot, so a plot 512 pixels wide gives each bin 2 pixels.
        const double xScale = plot.width() / 256.0;
        // Scaling by height − 1 puts the peak bin exactly on the top line. A plot 101 high with
        // peak 500 gives 0.2 pixels per count.
        const double yScale = double(plot.height() - 1) / peak;
        painter.setRenderHint(QPainter::Antialiasing, lines_);
        for (const auto& c : channels) {
            if (!(channels_ & c.Channel))
                continue;
            QPainterPath path;
            // Starting on the baseline at the left, so the filled outline closes along the bottom.
            path.moveTo(plot.left(), plot.bottom());
            for (int v = 0; v < 256; ++v) {
                const double y = plot.bottom() - (*c.Bins)[size_t(v)] * yScale;
                if (lines_) {
                    // In line mode, each bin is one point at the middle of its slot.
                    path.lineTo(plot.left() + (v + 0.5) * xScale, y);
                } else {
                    // In bar mode, each bin is a flat step across its whole slot, from v × xScale
                    // to (v + 1) × xScale.
                    path.lineTo(plot.left() + v * xScale, y);
                    path.lineTo(plot.left() + (v + 1) * xScale, y);
                }
            }
            if (lines_) {
                painter.setPen(QPen(c.Color, 1.5));
                painter.setBrush(Qt::NoBrush);
            } else {
                // Back down to the baseline on the right, closing the filled area.
                path.lineTo(plot.right(), plot.bottom());
                painter.setPen(Qt::NoPen);
                QColor fill = c.Color;
                fill.setAlpha(110); // overlapping channels stay visible
                painter.setBrush(fill);
            }
            painter.drawPath(path);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    if (labels_ & LabelsVertical) {
        // Only the extremes are labelled: the peak beside the top and 0 beside the bottom,
        // right-aligned against the plot.
        painter.drawText(QRect(Margin, plot.top(), left - Margin - 2, metrics.height()),
                         Qt::AlignRight | Qt::AlignTop, peakText);
        painter.drawText(QRect(Margin, plot.bottom() - metrics.height(), left - Margin - 2, metrics.height()),
                         Qt::AlignRight | Qt::AlignBottom, QStringLiteral("0"));
    }
    if (labels_ & LabelsHorizontal) {
        // The label row is the lowest strip, below the bar.
        const int y = height() - Margin - metrics.height();
        for (int v : {0, 64, 128, 192, 255}) {
            const QString text = QString::number(v);
            const int w = metrics.horizontalAdvance(text);
            // Each value is centred under its position, then clamped inside the plot. With a plot
            // starting at x 20, the label "0" starts at 20 rather than half its width further
            // left, and "255" ends at the plot's right edge.
            const int x = std::clamp(plot.left() + int(v * plot.width() / 255.0) - w / 2, plot.left(),
                                     plot.right() - w);
            painter.drawText(QRect(x, y, w, metrics.height()), Qt::AlignCenter, text);
        }
    }
    if (showBar_) {
        // Black to white across the bar's width, matching the 0..255 axis above it.
        QLinearGradient gradient(bar.left(), 0, bar.right(), 0);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.fillRect(bar, gradient);
    }
}
