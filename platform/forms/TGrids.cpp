/*
 * Builds the forms layer's two grids on QTableWidget. The string grid is addressed from 0 and
 * treats its first rows and columns as headings. A delegate paints those headings and edits the
 * other cells with a TEdit that passes its keys to the grid. The page grid is addressed from 1:
 * each cell's flags come from its column's kind in kinds_ and its own read-only mark. The filling_
 * flag keeps the program's own writes from reaching OnCellEdit. Text goes in and out as bytes,
 * with a role on the item so that Latin-1 text reads back as the same bytes.
 */
#include "TGrids.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "QtText.h"
#include "TControls.h"

namespace {

// Names the control (the name is read as UTF-8) and gives its geometry in the parent's
// coordinates.
void Place(QWidget* control, const char* name, QRect bounds) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(bounds);
}

// Whether an item's text came from Latin-1 bytes.
constexpr int kLatin1Role = Qt::UserRole + 1;

// Null text becomes an empty cell. The Latin-1 mark is set only when the conversion reports it, so
// other items carry no such role.
QTableWidgetItem* TextItem(const char* text) {
  bool latin1 = false;
  auto* item = new QTableWidgetItem(QtFromBytes(text ? text : "", &latin1));
  if (latin1) item->setData(kLatin1Role, true);
  return item;
}

// A missing item (an empty or out-of-range cell) reads as an empty string; otherwise the Latin-1
// mark decides how the text turns back into bytes.
std::string ItemText(const QTableWidgetItem* item) {
  return item ? BytesFromQt(item->text(), item->data(kLatin1Role).toBool()) : std::string();
}

// The string grid's cells: headings drawn as buttons, an edit of the forms layer in place, whose typed
// keys pass the grid's OnKeyPress.
class StringGridDelegate : public QStyledItemDelegate {
public:
  explicit StringGridDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  // A heading cell is any cell in a column below FixedCols or a row below FixedRows. It is drawn
  // like a button: a filled rect, a one-pixel frame inside the cell's bounds, and the text inset 3
  // pixels on each side and centred vertically. Every other cell gets the default painting.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() < grid_->FixedCols() || index.row() < grid_->FixedRows()) {
      painter->fillRect(option.rect, option.palette.button());
      painter->setPen(option.palette.mid().color());
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
      painter->setPen(option.palette.buttonText().color());
      painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        index.data(Qt::DisplayRole).toString());
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
  }

  // The lambda captures the grid rather than the delegate and tests OnKeyPress on each key. A
  // handler set after an editor has opened is therefore still used, and a key the handler changes
  // goes back to the edit through the reference.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* edit = new TEdit("", parent, QRect());
    edit->setFrame(false);
    edit->OnKeyPress = [grid = grid_](char& key) {
      if (grid->OnKeyPress) grid->OnKeyPress(key);
    };
    return edit;
  }

private:
  // The delegate is created with the grid as its Qt parent, so the grid outlives it.
  TStringGrid* grid_;
};

}  // namespace

// ---------------------------------------------------------------------------------------- TStringGrid

TStringGrid::TStringGrid(const char* name, QWidget* parent, QRect bounds) : QTableWidget(parent) {
  // Both headers are hidden because the headings are the fixed cells themselves. The grid starts
  // at 5 by 5 with no edit triggers, and ShowFixed gives the heading cells their items.
  Place(this, name, bounds);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setItemDelegate(new StringGridDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setColumnCount(5);
  setRowCount(5);
  verticalHeader()->setDefaultSectionSize(24);
  horizontalHeader()->setDefaultSectionSize(64);
  SetEditing(false);
  ShowFixed();
}

// A negative count becomes 0 columns. ShowFixed runs again so that heading cells in added columns
// get their items and flags.
void TStringGrid::SetColCount(int count) {
  setColumnCount(std::max(0, count));
  ShowFixed();
}

void TStringGrid::SetRowCount(int count) {
  setRowCount(std::max(0, count));
  ShowFixed();
}

// Cells that stop being headings become selectable and editable again. Cells that become headings
// get an item if they had none.
void TStringGrid::SetFixedCols(int count) {
  fixedCols_ = std::max(0, count);
  ShowFixed();
}

void TStringGrid::SetFixedRows(int count) {
  fixedRows_ = std::max(0, count);
  ShowFixed();
}

// QTableWidget takes the row first, so the arguments are swapped here. An out-of-range cell has no
// item and reads as empty.
std::string TStringGrid::Cell(int col, int row) const { return ItemText(item(row, col)); }

// Writes outside the grid are ignored. The flags follow the same rule as ShowFixed, so a heading
// written here still cannot be chosen or edited.
void TStringGrid::SetCell(int col, int row, const char* text) {
  if (col < 0 || col >= columnCount() || row < 0 || row >= rowCount()) return;
  QTableWidgetItem* cell = TextItem(text);
  cell->setFlags(IsFixed(col, row) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  setItem(row, col, cell);
}

// When on, a double click, the edit key, any typed key or a click on the chosen cell opens the
// editor. Heading cells lack ItemIsEditable, so they stay closed either way.
void TStringGrid::SetEditing(bool on) {
  editing_ = on;
  setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                     : QAbstractItemView::NoEditTriggers);
}

void TStringGrid::ShowFixed() {
  // Heading cells are neither chosen nor edited; the others are edited when the grid allows it.
  for (int row = 0; row < rowCount(); ++row)
    for (int col = 0; col < columnCount(); ++col) {
      // Fixed-cell test, repeated here per cell so changed counts apply at once.
      QTableWidgetItem* cell = item(row, col);
      if (!cell) {
        // An empty ordinary cell stays without an item (and reads as empty). An empty heading cell
        // gets one so that it carries the heading flags.
        if (!IsFixed(col, row)) continue;
        cell = new QTableWidgetItem();
        setItem(row, col, cell);
      }
      cell->setFlags(IsFixed(col, row) ? Qt::ItemIsEnabled
                                       : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    }
}

// -------------------------------------------------------------------------------------------- TtsGrid

TtsGrid::TtsGrid(const char* name, QWidget* parent, QRect bounds) : QTableWidget(parent) {
  // Only the row header is hidden; the column header shows the headings from SetColumn. The edit
  // triggers are always on, and Style's per-item flags decide which cells can actually be edited
  // or checked.
  Place(this, name, bounds);
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  verticalHeader()->setDefaultSectionSize(24);
  // Handlers run once the grid has finished with the event that caused them.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* changed) {
    // Changes made while filling_ is set come from the program and raise no event. Qt's 0-based
    // position becomes 1-based, so Qt row 0, column 2 is reported as col 3, row 1.
    if (filling_ || !OnCellEdit) return;
    const int col = changed->column() + 1;
    const int row = changed->row() + 1;
    // Column and row are copied into the queued call, so it does not depend on the item, which a
    // handler may delete before the call runs.
    QMetaObject::invokeMethod(this, [this, col, row] {
      if (OnCellEdit) OnCellEdit(col, row);
    }, Qt::QueuedConnection);
  });
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
    // Clicks come only from the person, so no filling_ test is needed. The indices are shifted to
    // 1-based as for edits.
    QMetaObject::invokeMethod(this, [this, col = column + 1, row = row + 1] {
      if (OnClickCell) OnClickCell(col, row);
    }, Qt::QueuedConnection);
  });
}

// kinds_ follows the column count: it is cut when the count shrinks, and new columns get Text. The
// flag stays set so that nothing raised during the change counts as the person's edit.
void TtsGrid::SetCols(int count) {
  filling_ = true;
  setColumnCount(std::max(0, count));
  kinds_.resize(static_cast<size_t>(columnCount()), ColumnKind::Text);
  filling_ = false;
}

void TtsGrid::SetColumn(int col, const char* heading, ColumnKind kind, int width) {
  // Columns below 1 are ignored. A column past the end widens the grid so that kinds_[col - 1]
  // exists. For example, with 3 columns, SetColumn(5, ...) makes 5 columns, and column 4 stays
  // Text.
  if (col < 1) return;
  if (col > columnCount()) SetCols(col);
  filling_ = true;
  setHorizontalHeaderItem(col - 1, TextItem(heading));
  setColumnWidth(col - 1, width);
  kinds_[static_cast<size_t>(col - 1)] = kind;
  // Cells that already exist are restyled so a change of kind reaches them. Missing cells are
  // styled later, when CellItem creates them.
  for (int row = 1; row <= rowCount(); ++row)
    if (QTableWidgetItem* cell = item(row - 1, col - 1)) Style(cell, col);
  filling_ = false;
}

TtsGrid::ColumnKind TtsGrid::Kind(int col) const {
  // A column outside 1..kinds_.size() reads as Text.
  return col >= 1 && col <= static_cast<int>(kinds_.size()) ? kinds_[static_cast<size_t>(col - 1)] : ColumnKind::Text;
}

void TtsGrid::SetRows(int count) {
  filling_ = true;
  const int before = rowCount();
  setRowCount(std::max(0, count));
  // Every cell of each added row is created and styled at once. For example, growing from 2 to 4
  // rows with 3 columns creates 6 items, each with its column's flags and, for CheckBox columns,
  // an unchecked box.
  for (int row = before + 1; row <= rowCount(); ++row)
    for (int col = 1; col <= columnCount(); ++col) CellItem(col, row, true);
  filling_ = false;
}

QTableWidgetItem* TtsGrid::CellItem(int col, int row, bool create) {
  // Takes 1-based positions; out of range gives null, which every setter treats as do nothing.
  if (col < 1 || col > columnCount() || row < 1 || row > rowCount()) return nullptr;
  QTableWidgetItem* cell = item(row - 1, col - 1);
  if (!cell && create) {
    // The previous value of filling_ is restored, not cleared, so a caller that already set it
    // (SetRows, or a setter) stays guarded after the item is created.
    const bool filling = filling_;
    filling_ = true;
    cell = new QTableWidgetItem();
    Style(cell, col);
    setItem(row - 1, col - 1, cell);
    filling_ = filling;
  }
  return cell;
}

void TtsGrid::Style(QTableWidgetItem* cell, int col) {
  // Qt::UserRole + 2 holds the cell's read-only mark set by SetCellReadOnly.
  const bool readOnly = cell->data(Qt::UserRole + 2).toBool();
  // Text columns get only these flags: chosen but never edited.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  switch (Kind(col)) {
    case ColumnKind::Text: break;
    case ColumnKind::Edit:
      if (!readOnly) flags |= Qt::ItemIsEditable;
      break;
    case ColumnKind::CheckBox:
      if (!readOnly) flags |= Qt::ItemIsUserCheckable;
      // A check state is given only when the cell has none. Restyling after a change of kind or
      // read-only mark therefore keeps the box as it was.
      if (cell->data(Qt::CheckStateRole).isNull()) cell->setCheckState(Qt::Unchecked);
      break;
  }
  cell->setFlags(flags);
}

std::string TtsGrid::Cell(int col, int row) const {
  // Positions below 1 read as empty. Positions beyond the grid read as empty too, because item()
  // gives no item there.
  const QTableWidgetItem* cell = col >= 1 && row >= 1 ? item(row - 1, col - 1) : nullptr;
  return ItemText(cell);
}

void TtsGrid::SetCell(int col, int row, const char* text) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (!cell) return;
  filling_ = true;
  bool latin1 = false;
  cell->setText(QtFromBytes(text ? text : "", &latin1));
  // A null QVariant removes a Latin-1 mark left by earlier text, so the new text reads back by its
  // own encoding.
  cell->setData(kLatin1Role, latin1 ? QVariant(true) : QVariant());
  filling_ = false;
}

bool TtsGrid::Checked(int col, int row) const {
  const QTableWidgetItem* cell = col >= 1 && row >= 1 ? item(row - 1, col - 1) : nullptr;
  // A missing cell counts as unchecked.
  return cell && cell->checkState() == Qt::Checked;
}

// Goes through CellItem, so the cell is created (and styled) if needed. filling_ keeps the change
// from running OnCellEdit.
void TtsGrid::SetChecked(int col, int row, bool on) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (!cell) return;
  filling_ = true;
  cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
}

bool TtsGrid::CellReadOnly(int col, int row) const {
  const QTableWidgetItem* cell = col >= 1 && row >= 1 ? item(row - 1, col - 1) : nullptr;
  // A missing cell is not read-only.
  return cell && cell->data(Qt::UserRole + 2).toBool();
}

// The mark is stored on the item, and Style recomputes the flags at once, so an Edit cell stops or
// starts taking edits immediately.
void TtsGrid::SetCellReadOnly(int col, int row, bool on) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (!cell) return;
  filling_ = true;
  cell->setData(Qt::UserRole + 2, on);
  Style(cell, col);
  filling_ = false;
}
