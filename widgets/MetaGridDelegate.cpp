/*
 * Chooses each cell's editor from the field info by the row's key: filtered line edits for numbers
 * and free text, combo boxes for lists and coded choices, date and time edits in the locale's
 * formats, or a fixed-size memo. setEditorData loads the cell text and records what the editor
 * then shows. setModelData writes back only when the editor's text differs from that record, so an
 * editor that could not display the stored value leaves the cell untouched. createEditor remembers
 * the editor for the grid's commit, and painting shades name and heading cells and marks modified
 * rows.
 */
#include "widgets/MetaGridDelegate.h"

#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QTreeView>

namespace {

// The text the editor showed when it opened: closing it with this text is no edit.
constexpr const char* InitialTextProperty = "metaGridInitialText";

constexpr QColor ModifiedMarkColor{0xD0, 0x20, 0x20};
constexpr QColor CaptionColor{0x00, 0x00, 0xFF};

// An empty pattern leaves the edit unfiltered; the validator is a child of the edit and goes with
// it.
QLineEdit* LineEdit(QWidget* parent, const QString& pattern)
{
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    if (!pattern.isEmpty())
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

TGridEditor EditorOf(const TGridFieldInfo& info, const QModelIndex& index)
{
    return info.Editor(index.data(TMetaGridModel::KeyRole).toString());
}

// Looks for an item whose text matches exactly and case-sensitively. Failing that, and only when
// asNumber is set, it takes the first item whose text reads as the same integer, so a value " 05"
// finds the item "5". Returns -1 when nothing matches or the value is not an integer.
int FindChoice(const QComboBox* combo, const QString& value, bool asNumber)
{
    const int exact = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (exact >= 0 || !asNumber)
        return exact;
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        bool itemOk = false;
        if (combo->itemText(i).toInt(&itemOk) == number && itemOk)
            return i;
    }
    return -1;
}

} // namespace

TMetaGridDelegate::TMetaGridDelegate(const TGridFieldInfo& info, QObject* parent)
    : QStyledItemDelegate(parent), info_(info)
{
}

QWidget* TMetaGridDelegate::CreateComboEditor(QWidget* parent, const TGridEditor& editor) const
{
    auto* combo = new QComboBox(parent);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Plain lists: edComboEdit lets text be typed, edComboList allows only the listed items.
    if (editor.Kind != TEditorKind::edCustom) {
        combo->setEditable(editor.Kind == TEditorKind::edComboEdit);
        combo->addItems(editor.Items);
        return combo;
    }
    // Two columns: the code, which goes into the cell, and its caption.
    combo->setEditable(true);
    // Column 0 holds the code and is the model column, so currentText, and through it the cell,
    // gets only the code. Column 1 shows the caption after " - " in italic blue.
    auto* model = new QStandardItemModel(0, 2, combo);
    QFont captionFont = combo->font();
    captionFont.setItalic(true);
    for (const TGridChoice& choice : editor.Choices) {
        auto* caption = new QStandardItem(QStringLiteral(" - ") + choice.Caption);
        caption->setForeground(CaptionColor);
        caption->setFont(captionFont);
        model->appendRow({new QStandardItem(choice.Code), caption});
    }
    combo->setModel(model);
    combo->setModelColumn(0);
    auto* view = new QTreeView(combo);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    view->setUniformRowHeights(true);
    combo->setView(view);
    // The code column gets CodeWidth plus the indentation on both sides; with CodeWidth 40 and
    // indentation 20 it is 80 wide. The popup is made wide enough for both columns plus 24 pixels.
    view->setColumnWidth(0, editor.CodeWidth + 2 * view->indentation());
    view->resizeColumnToContents(1);
    view->setMinimumWidth(view->columnWidth(0) + view->columnWidth(1) + 24);
    return combo;
}

QWidget* TMetaGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const
{
    const TGridEditor editor = EditorOf(info_, index);
    const LocaleFormats& formats = info_.Formats();
    QWidget* widget = nullptr;
    switch (editor.Kind) {
    case TEditorKind::edSpinEdit:
    case TEditorKind::edNumeric:
        // Digits only, as typed: a spin box would turn a sub-second text "045" into 45.
        widget = LineEdit(parent, QStringLiteral("\\d*"));
        break;
    case TEditorKind::edFloat:
        // Allows an optional sign, digits and at most one escaped separator followed by digits;
        // with "," it accepts "-3,25" and "" but rejects "3,2,5".
        widget = LineEdit(
            parent,
            QStringLiteral("[+-]?\\d*(%1\\d*)?").arg(QRegularExpression::escape(formats.DecimalSeparator)));
        break;
    case TEditorKind::edComboEdit:
    case TEditorKind::edComboList:
        widget = CreateComboEditor(parent, editor);
        break;
    case TEditorKind::edDateEdit: {
        auto* edit = new QDateEdit(parent);
        edit->setLocale(formats.Locale);
        edit->setDisplayFormat(formats.ShortDate);
        edit->setCalendarPopup(true);
        widget = edit;
        break;
    }
    case TEditorKind::edTimeEdit:
    case TEditorKind::edTimeSpinEdit: {
        auto* edit = new QTimeEdit(parent);
        edit->setLocale(formats.Locale);
        edit->setDisplayFormat(formats.LongTime);
        widget = edit;
        break;
    }
    case TEditorKind::edCustom:
        if (editor.Memo) {
            auto* memo = new QPlainTextEdit(parent);
            memo->setFixedSize(editor.MemoSize);
            widget = memo;
        } else {
            widget = CreateComboEditor(parent, editor);
        }
        break;
    case TEditorKind::edNormal:
        widget = LineEdit(parent, editor.Pattern);
        break;
    }
    // Kept for CommitOpenEditor; the QPointer empties by itself once the view deletes the editor.
    openEditor_ = widget;
    return widget;
}

void TMetaGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    const LocaleFormats& formats = info_.Formats();
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(value);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(value);
    } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
        const QDate read = formats.ReadDate(value);
        // An unreadable date shows today and an unreadable time shows midnight; the recorded
        // initial text matches this, so the cell changes only if the user edits.
        date->setDate(read.isValid() ? read : QDate::currentDate());
    } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
        const QTime read = formats.ReadTime(value);
        time->setTime(read.isValid() ? read : QTime(0, 0));
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // A matched item is selected. An editable combo instead gets the raw text with no
        // selection, and a fixed list gets the value inserted at the top.
        const int found = FindChoice(combo, value, EditorOf(info_, index).MatchCodeAsNumber);
        if (found >= 0) {
            combo->setCurrentIndex(found);
        } else if (combo->isEditable()) {
            combo->setCurrentIndex(-1);
            combo->setEditText(value);
        } else {
            // A stored value the list lacks (an exposure of 1/80 s) stays choosable and is kept.
            combo->insertItem(0, value);
            combo->setCurrentIndex(0);
        }
    }
    // Recorded from the editor as it now reads rather than from the stored value, so a date that
    // was only reformatted compares equal when left unchanged.
    editor->setProperty(InitialTextProperty, EditorText(editor));
}

QString TMetaGridDelegate::EditorText(const QWidget* editor) const
{
    const LocaleFormats& formats = info_.Formats();
    if (auto* edit = qobject_cast<const QLineEdit*>(editor))
        return edit->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(editor))
        return memo->toPlainText();
    if (auto* date = qobject_cast<const QDateEdit*>(editor))
        return formats.DateText(date->date());
    if (auto* time = qobject_cast<const QTimeEdit*>(editor))
        return formats.TimeText(time->time());
    if (auto* combo = qobject_cast<const QComboBox*>(editor))
        return combo->currentText();
    return {};
}

void TMetaGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const
{
    const QString text = EditorText(editor);
    // An editor that cannot show the stored text (a date "0000:00:00") shows something else; only what
    // the user changed may reach the cell.
    if (text == editor->property(InitialTextProperty).toString())
        return;
    model->setData(index, text, Qt::EditRole);
}

void TMetaGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (!qobject_cast<QPlainTextEdit*>(editor)) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    // The memo drops down from its cell and stays inside the grid's viewport where it can.
    QRect rect(option.rect.topLeft(), editor->size().expandedTo(QSize(option.rect.width(), 0)));
    if (const QWidget* viewport = editor->parentWidget()) {
        if (rect.bottom() > viewport->height())
            rect.moveBottom(qMax(rect.height() - 1, viewport->height() - 1));
    }
    // A fixed size is set because the rectangle may be wider than the memo's own size, to cover
    // the cell.
    editor->setFixedSize(rect.size());
    editor->move(rect.topLeft());
}

bool TMetaGridDelegate::eventFilter(QObject* object, QEvent* event)
{
    // A memo takes Tab as text, as it takes Return (keyword lists, comments); Escape or a click
    // elsewhere leaves it.
    if (event->type() == QEvent::KeyPress && qobject_cast<QPlainTextEdit*>(object)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning false lets Tab reach the memo as typed text instead of the base filter, which
        // would commit the editor and move to the next cell.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TMetaGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // Name cells and heading rows get the fixed background first; the default painting then draws
    // the text over it.
    const bool fixed = index.column() == 0 || index.data(TMetaGridModel::HeadingRole).toBool();
    if (fixed)
        painter->fillRect(option.rect, fixedColor_);
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() == 0 && index.data(TMetaGridModel::ModifiedRole).toBool()) {
        // A small corner triangle, like the mark of an edited spreadsheet cell.
        const QRect r = option.rect;
        const QPoint corner = r.topLeft();
        // A triangle 7 pixels along the top and left edges from the cell's corner; save and
        // restore keep antialiasing and the brush out of later painting.
        const QPoint points[3] = {corner, corner + QPoint(7, 0), corner + QPoint(0, 7)};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ModifiedMarkColor);
        painter->drawPolygon(points, 3);
        painter->restore();
    }
}
