// The thumbnail list: a list view in icon mode with fixed cells, laid out in batches, that says when
// the rows on screen may have changed (scrolling, resizing, new rows) so that their thumbnails are
// made first, and when a colour scheme was applied to it.
#pragma once

#include <QListView>
#include <QTimer>

class TThumbListView : public QListView
{
    Q_OBJECT
    // The part of the colour scheme it takes (see core/Design).
    Q_CLASSINFO("DesignRole", "ThumbList")

public:
    // The cell of one item and the box its thumbnail is fitted into.
    static constexpr QSize CellSize{160, 160};
    static constexpr QSize ThumbBox{150, 120};

    explicit TThumbListView(QWidget* owner = nullptr);

    // The first and last rows that lie at least partly on screen; (-1, -1) when none.
    std::pair<int, int> VisibleRows() const;

    // Called by the colour-scheme rules after the scheme's colours were given to the list.
    Q_INVOKABLE void DesignApplied() { emit DesignChanged(); }

signals:
    // The rows on screen may be others now; sent once the view has held still for a moment.
    void VisibleRowsChanged();
    void DesignChanged();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    QTimer visibleTimer_;
};
