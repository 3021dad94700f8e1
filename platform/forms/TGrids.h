// The forms layer's grids: the string grid (cells of text with a fixed first row and column, edited in
// place through a key filter) and the page grid (rows of text, editable and check-box cells, read-only
// where the program says, with events for the person's edits and clicks).
#pragma once

#include <QRect>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "TKeys.h"

// Cells[col][row] of text. The first FixedRows rows and FixedCols columns (one each unless set) are
// headings: drawn as such, never edited. Changing the counts keeps the cells that remain; cells that come
// back are empty. With Editing, the person edits a cell in place and each typed key passes OnKeyPress
// first, as in an edit (a key set to 0 is dropped).
class TStringGrid : public QTableWidget, public TKeyControl {
  Q_OBJECT
public:
  TStringGrid(const char* name, QWidget* parent, QRect bounds);

  int ColCount() const { return columnCount(); }
  void SetColCount(int count);
  int RowCount() const { return rowCount(); }
  void SetRowCount(int count);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int count);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int count);
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const char* text);
  int ColWidth(int col) const { return columnWidth(col); }
  void SetColWidth(int col, int width) { setColumnWidth(col, width); }
  // The cell with the focus.
  int Col() const { return currentColumn(); }
  int Row() const { return currentRow(); }
  void SetFocusCell(int col, int row) { setCurrentCell(row, col); }
  bool Editing() const { return editing_; }
  void SetEditing(bool on);

  std::function<void(char& key)> OnKeyPress;

private:
  bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
  void ShowFixed();

  int fixedCols_ = 1;
  int fixedRows_ = 1;
  bool editing_ = false;
};

// The page grid: columns with headings, each of one kind; rows set by number; cells read and written by
// 1-based column and row. OnCellEdit runs after the person changed a cell (typed text, a box checked or
// cleared) and OnClickCell after the person clicked one, each as soon as the grid's own handling of the
// event has ended, so a handler may reshape the grid; the program's own changes run neither.
class TtsGrid : public QTableWidget, public TKeyControl {
  Q_OBJECT
public:
  enum class ColumnKind { Text, Edit, CheckBox };

  TtsGrid(const char* name, QWidget* parent, QRect bounds);

  int Cols() const { return columnCount(); }
  void SetCols(int count);
  // Column col (from 1): its heading, kind and width.
  void SetColumn(int col, const char* heading, ColumnKind kind, int width);
  ColumnKind Kind(int col) const;
  int Rows() const { return rowCount(); }
  void SetRows(int count);
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const char* text);
  bool Checked(int col, int row) const;
  void SetChecked(int col, int row, bool on);
  bool CellReadOnly(int col, int row) const;
  void SetCellReadOnly(int col, int row, bool on);
  // Draws every cell again.
  void Invalidate() { viewport()->update(); }

  std::function<void(int col, int row)> OnCellEdit;
  std::function<void(int col, int row)> OnClickCell;

private:
  QTableWidgetItem* CellItem(int col, int row, bool create);
  void Style(QTableWidgetItem* item, int col);

  std::vector<ColumnKind> kinds_;
  bool filling_ = false;
};
