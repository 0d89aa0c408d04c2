// The histogram display: the red, green, blue and brightness counts of the image its processor
// holds, as bars or lines, with an optional grey-scale bar below and optional value labels.
#pragma once

#include "imaging/Histogram.h"

#include <QColor>
#include <QWidget>

class THistogramBox : public QWidget
{
    Q_OBJECT
    // The part of the colour scheme it takes (see core/Design).
    Q_CLASSINFO("DesignRole", "Panel")

public:
    enum TChannel : unsigned
    {
        ChannelRed = 1,
        ChannelGreen = 2,
        ChannelBlue = 4,
        ChannelGray = 8,
    };
    enum TLabels : unsigned
    {
        LabelsVertical = 1,   // counts beside the plot
        LabelsHorizontal = 2, // values 0..255 below it
    };

    explicit THistogramBox(QWidget* parent = nullptr);

    // The processor whose image Update measures; not owned, may be none.
    void AttachProcessor(const TImageProcessor* processor) { processor_ = processor; }
    // Recomputes the histogram from the processor's image and repaints.
    void Update();
    // Shows histogram, counted elsewhere (off the window thread for a large picture).
    void SetHistogram(const THistogram& histogram);
    const THistogram& Histogram() const { return histogram_; }

    unsigned Channels() const { return channels_; }
    void SetChannels(unsigned channels);
    unsigned Labels() const { return labels_; }
    void SetLabels(unsigned labels);
    bool ShowBar() const { return showBar_; }
    void SetShowBar(bool show);
    // Lines instead of bars.
    bool Lines() const { return lines_; }
    void SetLines(bool lines);
    void SetGrayColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TImageProcessor* processor_ = nullptr;
    THistogram histogram_;
    unsigned channels_ = ChannelRed | ChannelGreen | ChannelBlue;
    unsigned labels_ = 0;
    bool showBar_ = true;
    bool lines_ = false;
    QColor grayColor_ = QColor(128, 128, 128);
};
