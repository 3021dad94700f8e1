// The forms layer's list and page controls: lists of texts (TListBox, TCheckListBox), the drop-down list
// (TComboBox), the report-style list of rows with columns (TListView) and a control of tabbed pages
// (TPageControl with its TTabSheet pages).
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QRect>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TKeys.h"
#include "quRegistry.h"

// A list of texts with single or multiple selection.
// ItemIndex: without MultiSelect the selected item, with it the item that has the focus; -1 for none.
// Setting it selects that item (without MultiSelect) or moves the focus there (with it); an index out
// of range means none. Selected[i] is read and set for every item; SelCount is the number selected with
// MultiSelect and -1 without it. Items added, inserted, deleted, moved and exchanged take their selection
// with them. OnClick runs for the person's click on an item and for a key that changes the selection or
// the focus; never for the program's changes.
class TListBox : public QListWidget, public TKeyControl {
  Q_OBJECT
public:
  TListBox(const char* name, QWidget* parent, QRect bounds);

  int Count() const { return count(); }
  std::string Item(int index) const;
  void SetItem(int index, const char* text);
  // Appends; returns the new item's index.
  int Add(const char* text);
  void Insert(int index, const char* text);
  void Delete(int index);
  void Move(int from, int to);
  void Exchange(int first, int second);
  void Clear();
  bool MultiSelect() const { return selectionMode() != QAbstractItemView::SingleSelection; }
  void SetMultiSelect(bool on);
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool Selected(int index) const;
  void SetSelected(int index, bool on);
  int SelCount() const;

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  // The selection of every item, to put back after items were taken out and put in again.
  std::vector<bool> Selection() const;
  void Reselect(const std::vector<bool>& selection);
};

// A drop-down list: the person picks one of the items and cannot type. ItemIndex (-1 for none) set in
// code runs no handler; the person's choice runs OnClick, then OnChange. Sorted keeps the items in
// alphabetical order, also as they are added.
class TComboBox : public QComboBox, public TKeyControl {
  Q_OBJECT
public:
  TComboBox(const char* name, QWidget* parent, QRect bounds);

  int Count() const { return count(); }
  std::string Item(int index) const;
  // Appends, or with Sorted inserts in order; returns the new item's index.
  int Add(const char* text);
  // Replaces every item with these, in one call; no item is selected then.
  void SetItems(const std::vector<std::string>& texts);
  void Clear();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int index);
  // The selected item's text, or empty.
  std::string Text() const;

  std::function<void()> OnClick;
  std::function<void()> OnChange;

private:
  bool sorted_ = false;
};

// Items with a check box each. OnClickCheck fires when the person checks or unchecks an item (a click on
// its box or the space bar), not when the program sets Checked, as the windows fill the list from their
// settings without treating that as a change.
class TCheckListBox : public QListWidget {
  Q_OBJECT
public:
  TCheckListBox(const char* name, QWidget* parent, QRect bounds);

  int Count() const { return count(); }
  void Add(const char* text);
  void Clear();
  std::string Item(int index) const;
  // An index out of range reads unchecked and is not changed.
  bool Checked(int index) const;
  void SetChecked(int index, bool on);
  // The selected item, or -1.
  int ItemIndex() const { return currentRow(); }
  void SetItemIndex(int index) { setCurrentRow(index); }

  std::function<void()> OnClickCheck;
  std::function<void()> OnClick;

private:
  bool filling_ = false;
};

class TListView;

// A column of a list view: its caption and width (read and set).
class TListColumn {
public:
  TListColumn(TListView* view, int index) : view_(view), index_(index) {}
  std::string Caption() const;
  void SetCaption(const char* caption);
  int Width() const;
  void SetWidth(int width);
  int Index() const { return index_; }

private:
  TListView* view_;
  int index_;
};

// A row of a list view: its caption (the first column), sub-items (the further columns, in order; those
// beyond the columns are kept but not shown), an integer data and its selection.
class TListItem {
public:
  std::string Caption() const { return caption_; }
  void SetCaption(const char* caption);
  int SubItemCount() const { return static_cast<int>(subItems_.size()); }
  std::string SubItem(int index) const;
  void AddSubItem(const char* text);
  void SetSubItem(int index, const char* text);
  void ClearSubItems();
  intptr_t Data() const { return data_; }
  void SetData(intptr_t data) { data_ = data; }
  // Setting the selection runs the list's OnChange, as the person's click does.
  bool Selected() const;
  void SetSelected(bool on);
  bool Focused() const;
  void SetFocused(bool on);
  int Index() const;
  TListView* ListView() const { return view_; }

private:
  friend class TListView;
  TListItem(TListView* view, QTreeWidgetItem* row) : view_(view), row_(row) {}
  void Show();  // the caption and the sub-items that have a column

  TListView* view_;
  QTreeWidgetItem* row_;
  std::string caption_;
  std::vector<std::string> subItems_;
  intptr_t data_ = 0;
  bool selected_ = false;  // as last told through OnChange
};

// A list of rows in report style: a header of columns, one row per item. Single or multiple selection,
// rows selected whole; read-only unless the person may edit captions. OnChange runs for every item
// whose selection changes, by the person or by the program; not for items added or deleted. Sorting is
// stable: by CustomSort's comparison (a comparison that raises leaves the order as it was and passes the
// failure on), by caption with AlphaSort, and by caption all along, also as items are added or renamed,
// with SortType Text.
class TListView : public QTreeWidget, public TKeyControl, public quListColumns {
  Q_OBJECT
public:
  enum class TSortType { None, Text };
  using CompareFunction = std::function<int(TListItem* first, TListItem* second, int parameter)>;

  TListView(const char* name, QWidget* parent, QRect bounds);
  ~TListView() override;

  TListColumn* AddColumn(const char* caption, int width);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TListColumn* Column(int index) const;
  // quListColumns: the widths the registry keeps.
  int32_t GetColumnCount() const override { return ColumnCount(); }
  int32_t GetColumnWidth(int32_t column) const override;
  void SetColumnWidth(int32_t column, int32_t width) override;

  int Count() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int index) const;
  TListItem* AddItem();
  TListItem* InsertItem(int index);
  void Delete(int index);
  void Clear();

  bool MultiSelect() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }
  void SetMultiSelect(bool on);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);

  // The first selected item, or null; setting an item selects it (also with MultiSelect the others stay
  // selected), setting null clears the selection.
  TListItem* Selected() const;
  void SetSelected(TListItem* item);
  int SelCount() const;
  TListItem* ItemFocused() const;
  void SetItemFocused(TListItem* item);

  bool CustomSort(const CompareFunction& compare, int parameter);
  bool AlphaSort();
  TSortType SortType() const { return sortType_; }
  void SetSortType(TSortType type);

  std::function<void(TListItem* item)> OnChange;
  std::function<void(int column)> OnColumnClick;
  std::function<void()> OnDblClick;

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  friend class TListItem;
  friend class TListColumn;
  // Compares items and tells every change of selection through OnChange.
  void SelectionChanged();
  void CaptionChanged();
  // Puts the rows in the order of items_, keeping the selection and the focus.
  void ShowOrder();
  TListItem* Find(const QTreeWidgetItem* row) const;

  std::vector<std::unique_ptr<TListColumn>> columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  TSortType sortType_ = TSortType::None;
  bool rowSelect_ = true;
  bool readOnly_ = false;
  bool quiet_ = false;  // the program rebuilds the rows: no OnChange
};

class TTabSheet;

// Pages shown one at a time under a row of tabs. OnChange fires when the person selects another tab, not
// when the program sets ActivePage.
class TPageControl : public QTabWidget {
  Q_OBJECT
public:
  TPageControl(const char* name, QWidget* parent, QRect bounds);

  int PageCount() const { return count(); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return currentIndex(); }
  void SetActivePageIndex(int index);

  std::function<void()> OnChange;

private:
  friend class TTabSheet;
  bool selecting_ = false;
};

// One page; its controls are placed at coordinates within the page.
class TTabSheet : public QWidget {
  Q_OBJECT
public:
  TTabSheet(const char* name, TPageControl* pageControl, const char* caption);

  std::string Caption() const;
  void SetCaption(const char* caption);
  // The page's place among the tabs.
  int PageIndex() const;
  TPageControl* PageControl() const { return pageControl_; }

private:
  TPageControl* pageControl_;
};
