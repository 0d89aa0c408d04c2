// The metadata grid of the Exif, IPTC and maker-notes panels: a two-column table over a
// TMetaGridModel, the name column fixed and bold, heading rows spanning both columns, rows hidden as the
// model says, rich hints and one delegate with an editor per editor kind.
#pragma once

#include "widgets/MetaGridDelegate.h"
#include "widgets/MetaGridModel.h"

#include <QTableView>

class QFrame;

class TMetaGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TMetaGrid(const TGridFieldInfo& info, QWidget* parent = nullptr);

    TMetaGridModel* Model() const { return model_; }
    TMetaGridDelegate* Delegate() const { return delegate_; }

    // Whether a cell editor is open.
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Puts the open editor's text into its cell and closes it (before a save reads the cells).
    // Nothing happens when no editor is open.
    void CommitOpenEditor();
    // Opens the editor of the value cell of row; nothing for a heading or a read-only grid.
    void OpenEditor(int row);
    // Opens the editor of the current row (the panels' "show the editor when the mouse enters").
    void OpenCurrentEditor();

signals:
    void CellClicked(int row, int column);
    void MouseEntered();

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    void ApplyRowLayout();

    TMetaGridModel* model_;
    TMetaGridDelegate* delegate_;
};

// Fills owner with a frame named "AdvPanel1" holding a hidden grid named "StrGrid", the way every
// metadata panel shows its rows. The frame is returned through panel.
TMetaGrid* PlaceMetaGrid(QWidget& owner, const TGridFieldInfo& info, QFrame*& panel);
