/*
 * Wraps Qt's item widgets for the forms layer: a list box, a combo box, a list view, a check-list
 * box and a page control. The list box keeps each item's selection across delete, move and
 * exchange by recording it as a vector of bools and applying it again. The list view keeps its own
 * vector items_ of TListItem objects, each paired with a QTreeWidgetItem row. Captions and
 * sub-items are stored as bytes and copied into the row by Show, and items_ decides the row order
 * shown after sorting. The quiet_, filling_ and selecting_ flags are set around the program's own
 * changes so that the event handlers run only for the person's actions. Text passes through
 * QtFromBytes and BytesFromQt, with a Latin-1 role on list and combo items.
 */
#include "TLists.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cctype>

#include "QtText.h"

namespace {

// Whether an item's text came from Latin-1 bytes, so that it reads back as the same bytes.
constexpr int kLatin1Role = Qt::UserRole + 1;

// Names the control from UTF-8 and sets its geometry.
void Place(QWidget* control, const char* name, QRect bounds) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(bounds);
}

// Alphabetical order, ASCII letters without regard to case, then byte by byte.
bool CaptionBefore(const std::string& first, const std::string& second) {
  // Compares case-folded bytes up to the shorter length and decides at the first difference; for
  // example, "apple" comes before "Banana" since 'a' < 'b'. An equal prefix puts the shorter
  // string first ("ab" before "abc"). Strings equal apart from case fall back to plain byte order,
  // so "Abc" comes before "abc" ('A' is 65, 'a' is 97), which keeps the order strict.
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    const int a = std::tolower(static_cast<unsigned char>(first[i]));
    const int b = std::tolower(static_cast<unsigned char>(second[i]));
    if (a != b) return a < b;
  }
  if (first.size() != second.size()) return first.size() < second.size();
  return first < second;
}

// Null text becomes empty; the Latin-1 role is set only when the conversion reports it.
QListWidgetItem* NewListItem(const char* text) {
  bool latin1 = false;
  auto* item = new QListWidgetItem(QtFromBytes(text ? text : "", &latin1));
  if (latin1) item->setData(kLatin1Role, true);
  return item;
}

}  // namespace

// ------------------------------------------------------------------------------------------ TListBox

TListBox::TListBox(const char* name, QWidget* parent, QRect bounds) : QListWidget(parent) {
  // One item at a time is chosen until SetMultiSelect turns on extended selection.
  Place(this, name, bounds);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

// An index outside the list has no item and reads as an empty string.
std::string TListBox::Item(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry ? BytesFromQt(entry->text(), entry->data(kLatin1Role).toBool()) : std::string();
}

// An index outside the list is ignored. A null QVariant clears a Latin-1 mark left by the earlier
// text.
void TListBox::SetItem(int index, const char* text) {
  QListWidgetItem* entry = item(index);
  if (!entry) return;
  bool latin1 = false;
  entry->setText(QtFromBytes(text ? text : "", &latin1));
  entry->setData(kLatin1Role, latin1 ? QVariant(true) : QVariant());
}

// Appends, so the index returned is the last one.
int TListBox::Add(const char* text) {
  addItem(NewListItem(text));
  return count() - 1;
}

// Out-of-range positions are clamped. Insert(-2) puts the item first, and Insert(99) on 3 items
// puts it at index 3.
void TListBox::Insert(int index, const char* text) { insertItem(std::clamp(index, 0, count()), NewListItem(text)); }

void TListBox::Delete(int index) {
  if (index < 0 || index >= count()) return;
  // Qt would select the item that takes the place of a deleted selected one; the others keep theirs.
  std::vector<bool> selection = Selection();
  // The deleted item's own state is kept aside to decide about the current index below.
  const bool selected = selection[static_cast<size_t>(index)];
  selection.erase(selection.begin() + index);
  // With the list a, b, c and b chosen, the recorded vector becomes false, false after the erase.
  // Reselect then applies it, so c is not chosen in b's place.
  delete takeItem(index);
  Reselect(selection);
  // In single selection the current index is cleared without touching the selection, so no item is
  // left current after the chosen one goes.
  if (selected && !MultiSelect()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

std::vector<bool> TListBox::Selection() const {
  std::vector<bool> selection(static_cast<size_t>(count()));
  for (int i = 0; i < count(); ++i) selection[static_cast<size_t>(i)] = item(i)->isSelected();
  return selection;
}

// Stops at the shorter of the list and the vector.
void TListBox::Reselect(const std::vector<bool>& selection) {
  for (int i = 0; i < count() && i < static_cast<int>(selection.size()); ++i)
    item(i)->setSelected(selection[static_cast<size_t>(i)]);
}

void TListBox::Move(int from, int to) {
  // Both indices must be inside the list and differ. Since to is below the count, it is still a
  // valid place after the item is taken out.
  if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) return;
  std::vector<bool> selection = Selection();
  // The selection vector is moved the same way as the item. For example, moving 0 to 2 in a, b, c
  // gives b, c, a, and the mark that was on a goes with it.
  const bool moved = selection[static_cast<size_t>(from)];
  selection.erase(selection.begin() + from);
  selection.insert(selection.begin() + to, moved);
  QListWidgetItem* entry = takeItem(from);
  insertItem(to, entry);
  Reselect(selection);
}

void TListBox::Exchange(int first, int second) {
  if (first < 0 || first >= count() || second < 0 || second >= count() || first == second) return;
  // Taking the higher index first leaves the lower one where it was. With a, b, c, d and
  // exchange(1, 3): take d, giving a, b, c; take b, giving a, c; put d at 1 to get a, d, c; put b
  // at 3 to get a, d, c, b.
  if (first > second) std::swap(first, second);
  std::vector<bool> selection = Selection();
  std::vector<bool>::swap(selection[static_cast<size_t>(first)], selection[static_cast<size_t>(second)]);
  QListWidgetItem* later = takeItem(second);
  QListWidgetItem* earlier = takeItem(first);
  insertItem(first, later);
  insertItem(second, earlier);
  Reselect(selection);
}

void TListBox::Clear() { clear(); }

// Extended selection lets the person choose ranges with Shift and add single items with Ctrl.
void TListBox::SetMultiSelect(bool on) {
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int TListBox::ItemIndex() const {
  // With multiple selection this is the focused row, which may not be chosen. With single
  // selection it is the chosen item's row, or -1 when none is chosen, whatever row has the focus.
  if (MultiSelect()) return currentRow();
  const QList<QListWidgetItem*> chosen = selectedItems();
  return chosen.isEmpty() ? -1 : row(chosen.front());
}

void TListBox::SetItemIndex(int index) {
  const bool inRange = index >= 0 && index < count();
  // With multiple selection only the focus moves; the selection is left alone.
  if (MultiSelect()) {
    selectionModel()->setCurrentIndex(inRange ? model()->index(index, 0) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
    return;
  }
  // Out of range in single selection clears both the selection and the current index.
  if (!inRange) {
    clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  // ClearAndSelect leaves exactly this one row chosen.
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

bool TListBox::Selected(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry && entry->isSelected();
}

// An index outside the list is ignored.
void TListBox::SetSelected(int index, bool on) {
  QListWidgetItem* entry = item(index);
  if (!entry) return;
  if (MultiSelect()) {
    entry->setSelected(on);
  } else if (on) {
    SetItemIndex(index);
  } else if (ItemIndex() == index) {
    SetItemIndex(-1);
  }
}

// -1 stands for single selection, where there is no count to give.
int TListBox::SelCount() const { return MultiSelect() ? static_cast<int>(selectedItems().size()) : -1; }

void TListBox::mousePressEvent(QMouseEvent* event) {
  // The base handler runs first, so OnClick sees the updated selection. A press on empty space
  // below the items runs no handler.
  QListWidget::mousePressEvent(event);
  if (itemAt(event->position().toPoint()) && OnClick) OnClick();
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  // Runs after Qt's handling, including a double click on empty space.
  if (OnDblClick) OnDblClick();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  // The focus and selection are recorded before the key is handled. OnClick runs only if the key
  // changed either, so Down on the last item runs nothing.
  const int current = currentRow();
  const std::vector<bool> selection = Selection();
  QListWidget::keyPressEvent(event);
  if ((currentRow() != current || Selection() != selection) && OnClick) OnClick();
}

// ----------------------------------------------------------------------------------------- TComboBox

TComboBox::TComboBox(const char* name, QWidget* parent, QRect bounds) : QComboBox(parent) {
  Place(this, name, bounds);
  // The person can only choose from the items, never type.
  setEditable(false);
  // activated comes for the person's choice only, with the mouse or a key.
  connect(this, &QComboBox::activated, this, [this] {
    // OnClick runs before OnChange, and only for the person's choice.
    if (OnClick) OnClick();
    if (OnChange) OnChange();
  });
}

std::string TComboBox::Item(int index) const {
  // Any index outside the list, including -1 for no choice, reads as an empty string.
  return index >= 0 && index < count() ? BytesFromQt(itemText(index), itemData(index, kLatin1Role).toBool())
                                       : std::string();
}

// Returns the index where the text landed.
int TComboBox::Add(const char* text) {
  const std::string added(text ? text : "");
  int at = count();
  if (sorted_) {
    // The text goes before the first item it sorts ahead of, so equal texts go after the existing
    // ones. Adding "C" to b, d: "C" does not sort before "b" but does before "d", so it lands at
    // 1.
    at = 0;
    while (at < count() && !CaptionBefore(added, Item(at))) ++at;
  }
  bool latin1 = false;
  const QString shown = QtFromBytes(added, &latin1);
  insertItem(at, shown);
  // The role is set after the insert, at the index the item now has.
  if (latin1) setItemData(at, true, kLatin1Role);
  return at;
}

void TComboBox::SetItems(const std::vector<std::string>& texts) {
  clear();
  for (const std::string& text : texts) Add(text.c_str());
  // Adding does not leave a choice made: the box shows no item after a refill.
  setCurrentIndex(-1);
}

void TComboBox::Clear() { clear(); }

void TComboBox::SetSorted(bool on) {
  if (on == sorted_) return;
  sorted_ = on;
  // Turning sorting off keeps the present order.
  if (!on) return;
  const std::string chosen = Text();
  // Tells "nothing chosen" apart from a chosen item with empty text.
  const bool any = currentIndex() >= 0;
  std::vector<std::string> texts;
  for (int i = 0; i < count(); ++i) texts.push_back(Item(i));
  // The stable sort followed by sorted Add keeps equal texts in their old order.
  std::stable_sort(texts.begin(), texts.end(), CaptionBefore);
  clear();
  for (const std::string& text : texts) Add(text.c_str());
  setCurrentIndex(-1);
  // The choice is restored by text, to the first item equal to it.
  if (any)
    for (int i = 0; i < count(); ++i)
      if (Item(i) == chosen) {
        setCurrentIndex(i);
        break;
      }
}

// An out-of-range index leaves nothing chosen.
void TComboBox::SetItemIndex(int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); }

// Empty when nothing is chosen.
std::string TComboBox::Text() const { return Item(currentIndex()); }

// ------------------------------------------------------------------------------------------ TListView

std::string TListColumn::Caption() const { return BytesFromQt(view_->headerItem()->text(index_)); }

// Header text is converted without a Latin-1 mark, unlike list box items.
void TListColumn::SetCaption(const char* caption) { view_->headerItem()->setText(index_, QtFromBytes(caption ? caption : "")); }

int TListColumn::Width() const { return view_->columnWidth(index_); }

void TListColumn::SetWidth(int width) { view_->setColumnWidth(index_, width); }

// Stores the bytes, pushes them into the row, then re-sorts the view if its sort type is Text.
void TListItem::SetCaption(const char* caption) {
  caption_ = caption ? caption : "";
  Show();
  view_->CaptionChanged();
}

// An index outside the sub-items reads as empty.
std::string TListItem::SubItem(int index) const {
  return index >= 0 && index < SubItemCount() ? subItems_[static_cast<size_t>(index)] : std::string();
}

// The new sub-item appears only once a column exists for it: sub-item i shows in column i + 1.
void TListItem::AddSubItem(const char* text) {
  subItems_.emplace_back(text ? text : "");
  Show();
}

// Only existing sub-items are replaced; an index past the end adds nothing.
void TListItem::SetSubItem(int index, const char* text) {
  if (index < 0 || index >= SubItemCount()) return;
  subItems_[static_cast<size_t>(index)] = text ? text : "";
  Show();
}

void TListItem::ClearSubItems() {
  subItems_.clear();
  Show();
}

// Reads Qt's live state, unlike selected_, which holds the state last reported to OnChange.
bool TListItem::Selected() const { return row_->isSelected(); }

// Selects the whole row through the selection model, so OnChange runs for each item whose state
// changes. Without MultiSelect, ClearAndSelect drops every other row; deselecting touches only
// this row.
void TListItem::SetSelected(bool on) {
  const QModelIndex index = view_->indexFromItem(row_);
  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
  if (!on)
    flags |= QItemSelectionModel::Deselect;
  else
    flags |= view_->MultiSelect() ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
  view_->selectionModel()->select(index, flags);
}

bool TListItem::Focused() const { return view_->currentItem() == row_; }

void TListItem::SetFocused(bool on) {
  // Clearing the focus acts only when this item holds it.
  if (on)
    view_->SetItemFocused(this);
  else if (Focused())
    view_->SetItemFocused(nullptr);
}

// A linear search of items_, so its cost grows with the list.
int TListItem::Index() const {
  for (int i = 0; i < view_->Count(); ++i)
    if (view_->items_[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

void TListItem::Show() {
  // quiet_ is saved and restored, because each setText raises itemChanged, which the view would
  // otherwise take as the person editing the caption. Restoring rather than clearing leaves a
  // caller's quiet in force.
  const bool quiet = view_->quiet_;
  view_->quiet_ = true;
  row_->setText(0, QtFromBytes(caption_));
  // Column 0 shows the caption and column c shows sub-item c - 1. With 3 columns and 1 sub-item,
  // column 1 shows it and column 2 is blank; sub-items beyond the columns are not shown.
  for (int column = 1; column < view_->ColumnCount(); ++column) {
    const size_t sub = static_cast<size_t>(column - 1);
    row_->setText(column, sub < subItems_.size() ? QtFromBytes(subItems_[sub]) : QString());
  }
  view_->quiet_ = quiet;
}

TListView::TListView(const char* name, QWidget* parent, QRect bounds) : QTreeWidget(parent) {
  Place(this, name, bounds);
  // A flat list with Qt's own sorting off, since the order shown is items_'s order, set by
  // ShowOrder.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  // Columns come only from AddColumn, which keeps columns_ matching.
  setColumnCount(0);
  header()->setSectionsClickable(true);
  header()->setStretchLastSection(false);
  SetReadOnly(false);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The header gives the 0-based column index.
    if (OnColumnClick) OnColumnClick(column);
  });
  // The person's edit of a caption.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
    // Only edits of the caption column are taken in; the text read back becomes the item's caption
    // bytes and may re-sort the list.
    if (quiet_ || column != 0) return;
    if (TListItem* item = Find(row)) {
      item->caption_ = BytesFromQt(row->text(0));
      CaptionChanged();
    }
  });
}

TListView::~TListView() {
  // Quiet and disconnected before Qt tears down the rows, so no signal from the teardown reaches a
  // handler or a half-destroyed member.
  quiet_ = true;
  disconnect(this, nullptr, nullptr, nullptr);
}

TListColumn* TListView::AddColumn(const char* caption, int width) {
  // The new column's index is the old count, and its TListColumn stays tied to that index.
  const int index = ColumnCount();
  columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(this, index)));
  setColumnCount(index + 1);
  headerItem()->setText(index, QtFromBytes(caption ? caption : ""));
  setColumnWidth(index, width);
  // Every item is shown again, so adding a third column shows each item's SubItem(1) there.
  for (const auto& item : items_) item->Show();
  return columns_.back().get();
}

TListColumn* TListView::Column(int index) const {
  return index >= 0 && index < ColumnCount() ? columns_[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TListView::GetColumnWidth(int32_t column) const { return columnWidth(column); }

// Widths for columns that do not exist are ignored.
void TListView::SetColumnWidth(int32_t column, int32_t width) {
  if (column >= 0 && column < ColumnCount()) setColumnWidth(column, width);
}

// Out of range gives null.
TListItem* TListView::Item(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TListItem* TListView::AddItem() { return InsertItem(Count()); }

TListItem* TListView::InsertItem(int index) {
  // The index is clamped to 0..Count(). The row and the TListItem go to the same index, so
  // items_[i] pairs with top-level row i.
  index = std::clamp(index, 0, Count());
  auto* row = new QTreeWidgetItem();
  // Rows carry the editable flag; whether the person can edit is left to SetReadOnly's triggers.
  row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
  std::unique_ptr<TListItem> item(new TListItem(this, row));
  TListItem* added = item.get();
  quiet_ = true;
  insertTopLevelItem(index, row);
  quiet_ = false;
  items_.insert(items_.begin() + index, std::move(item));
  added->Show();
  // With Text sorting the new item, whose caption is still empty, sorts ahead of every non-empty
  // caption. Its index may not be the one asked for, and SetCaption sorts it again.
  if (sortType_ == TSortType::Text) AlphaSort();
  return added;
}

void TListView::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  const auto at = items_.begin() + index;
  // The item leaves items_ first, so Find and SelectionChanged no longer see it. It is freed when
  // gone goes out of scope.
  std::unique_ptr<TListItem> gone = std::move(*at);
  items_.erase(at);
  quiet_ = true;
  // Deleting the row removes it from the tree; quiet_ keeps the signals it raises from running
  // handlers.
  delete gone->row_;
  quiet_ = false;
  // Compares every remaining row with its recorded state and reports each change to OnChange; the
  // deleted item is not among them.
  SelectionChanged();  // whatever Qt did to the others
}

void TListView::Clear() {
  quiet_ = true;
  // No OnChange runs for the items removed here.
  clear();
  items_.clear();
  quiet_ = false;
}

void TListView::SetMultiSelect(bool on) {
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TListView::SetRowSelect(bool on) {
  // Rows are always chosen whole; without RowSelect only the caption shows the selection's focus.
  rowSelect_ = on;
  setAllColumnsShowFocus(on);
}

// When editable, the edit key or a click on an already chosen row opens the caption's editor.
void TListView::SetReadOnly(bool on) {
  readOnly_ = on;
  setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                     : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

// The first chosen item in list order, or null.
TListItem* TListView::Selected() const {
  for (const auto& item : items_)
    if (item->row_->isSelected()) return item.get();
  return nullptr;
}

// Null clears every selection.
void TListView::SetSelected(TListItem* item) {
  if (item)
    item->SetSelected(true);
  else
    clearSelection();
}

int TListView::SelCount() const {
  int selected = 0;
  for (const auto& item : items_)
    if (item->row_->isSelected()) ++selected;
  return selected;
}

// Null when no row is current.
TListItem* TListView::ItemFocused() const { return Find(currentItem()); }

void TListView::SetItemFocused(TListItem* item) {
  // NoUpdate moves the focus without choosing the row.
  selectionModel()->setCurrentIndex(item ? indexFromItem(item->row_) : QModelIndex(), QItemSelectionModel::NoUpdate);
}

// A linear search mapping a Qt row back to its item; null for a null row or a row not in items_.
TListItem* TListView::Find(const QTreeWidgetItem* row) const {
  if (!row) return nullptr;
  for (const auto& item : items_)
    if (item->row_ == row) return item.get();
  return nullptr;
}

void TListView::SelectionChanged() {
  // While quiet, selected_ is not updated either, so a later call still reports those changes.
  if (quiet_) return;
  std::vector<TListItem*> changed;
  for (const auto& item : items_) {
    const bool now = item->row_->isSelected();
    // Each item is compared with the state last reported, so only real changes are collected. In
    // single selection, clicking B while A is chosen reports A, then B, in list order.
    if (now == item->selected_) continue;
    item->selected_ = now;
    changed.push_back(item.get());
  }
  // A handler may delete items: each is told only while it is still in the list.
  for (TListItem* item : changed)
    if (OnChange && std::any_of(items_.begin(), items_.end(), [item](const auto& held) { return held.get() == item; }))
      OnChange(item);
}

void TListView::CaptionChanged() {
  if (sortType_ == TSortType::Text) AlphaSort();
}

// compare returns below 0 when its first item goes first; parameter is passed to it unchanged.
bool TListView::CustomSort(const CompareFunction& compare, int parameter) {
  std::vector<TListItem*> order;
  order.reserve(items_.size());
  for (const auto& item : items_) order.push_back(item.get());
  // Sorted apart: a comparison that raises leaves the list as it was.
  if (compare)
    std::stable_sort(order.begin(), order.end(),
                     [&](TListItem* a, TListItem* b) { return compare(a, b, parameter) < 0; });
  else
    std::stable_sort(order.begin(), order.end(),
                     [](TListItem* a, TListItem* b) { return CaptionBefore(a->caption_, b->caption_); });
  // The unique_ptrs are moved into the sorted order by a search for each one, so the cost grows
  // with the square of the count.
  std::vector<std::unique_ptr<TListItem>> sorted;
  sorted.reserve(items_.size());
  for (TListItem* item : order)
    for (auto& held : items_)
      if (held.get() == item) {
        sorted.push_back(std::move(held));
        break;
      }
  items_ = std::move(sorted);
  ShowOrder();
  // Always true.
  return true;
}

// With no compare function, the order is by caption using CaptionBefore.
bool TListView::AlphaSort() { return CustomSort(nullptr, 0); }

// Setting Text sorts at once; other types leave the present order as it is.
void TListView::SetSortType(TSortType type) {
  sortType_ = type;
  if (type == TSortType::Text) AlphaSort();
}

void TListView::ShowOrder() {
  // Focus and selection are recorded in items_'s new order before the rows are taken out. Taking
  // rows out of the tree loses their selection, so selected[i] is applied again to items_[i] once
  // the rows are back.
  quiet_ = true;
  TListItem* focused = ItemFocused();
  std::vector<bool> selected;
  selected.reserve(items_.size());
  for (const auto& item : items_) selected.push_back(item->row_->isSelected());
  while (topLevelItemCount() > 0) takeTopLevelItem(0);
  for (const auto& item : items_) addTopLevelItem(item->row_);
  for (size_t i = 0; i < items_.size(); ++i)
    if (selected[i]) selectionModel()->select(indexFromItem(items_[i]->row_), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Restores the focus without raising OnChange, since quiet_ is still set.
  SetItemFocused(focused);
  quiet_ = false;
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Runs after Qt's handling, wherever the double click landed.
  QTreeWidget::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

// ------------------------------------------------------------------------------------- TCheckListBox

TCheckListBox::TCheckListBox(const char* name, QWidget* parent, QRect bounds) : QListWidget(parent) {
  Place(this, name, bounds);
  // One item at a time is chosen; checking a box is apart from choosing.
  setSelectionMode(QAbstractItemView::SingleSelection);
  // itemChanged also comes for the program's own changes; those run with filling_ set.
  connect(this, &QListWidget::itemChanged, this, [this] {
    // OnClickCheck runs only for a box the person checked or cleared.
    if (!filling_ && OnClickCheck) OnClickCheck();
  });
  connect(this, &QListWidget::itemClicked, this, [this] {
    // Runs for a click on an item, not on empty space.
    if (OnClick) OnClick();
  });
}

// Every item is added checkable and unchecked, under filling_, so no handler runs for it.
void TCheckListBox::Add(const char* text) {
  bool latin1 = false;
  const QString shown = QtFromBytes(text ? text : "", &latin1);
  filling_ = true;
  auto* item = new QListWidgetItem(shown);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  if (latin1) item->setData(kLatin1Role, true);
  addItem(item);
  filling_ = false;
}

void TCheckListBox::Clear() {
  // Removing the items raises no handler.
  filling_ = true;
  clear();
  filling_ = false;
}

std::string TCheckListBox::Item(int index) const {
  const QListWidgetItem* entry = item(index);
  // An index outside the list reads as an empty string.
  if (!entry) return std::string();
  return BytesFromQt(entry->text(), entry->data(kLatin1Role).toBool());
}

bool TCheckListBox::Checked(int index) const {
  const QListWidgetItem* entry = item(index);
  // An index outside the list counts as unchecked.
  return entry && entry->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool on) {
  QListWidgetItem* entry = item(index);
  if (!entry) return;
  // filling_ keeps the program's own check from running OnClickCheck.
  filling_ = true;
  entry->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
}

// -------------------------------------------------------------------------------------- TPageControl

TPageControl::TPageControl(const char* name, QWidget* parent, QRect bounds) : QTabWidget(parent) {
  Place(this, name, bounds);
  // OnChange runs only when the person changes the page.
  connect(this, &QTabWidget::currentChanged, this, [this] {
    if (!selecting_ && OnChange) OnChange();
  });
}

// Null for an index outside the control, or for a page that is not a TTabSheet.
TTabSheet* TPageControl::Pages(int index) const { return qobject_cast<TTabSheet*>(widget(index)); }

TTabSheet* TPageControl::ActivePage() const { return qobject_cast<TTabSheet*>(currentWidget()); }

// A null page, or a page not in this control, is ignored.
void TPageControl::SetActivePage(TTabSheet* page) {
  const int index = page ? indexOf(page) : -1;
  if (index >= 0) SetActivePageIndex(index);
}

// Out-of-range indices are ignored; a page chosen here raises no OnChange.
void TPageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= count()) return;
  selecting_ = true;
  setCurrentIndex(index);
  selecting_ = false;
}

TTabSheet::TTabSheet(const char* name, TPageControl* pageControl, const char* caption)
    : QWidget(pageControl), pageControl_(pageControl) {
  setObjectName(QString::fromUtf8(name));
  // Adding the first page makes it current; that is no change of the person's.
  pageControl->selecting_ = true;
  pageControl->addTab(this, QtFromBytes(caption ? caption : ""));
  pageControl->selecting_ = false;
}

std::string TTabSheet::Caption() const { return BytesFromQt(pageControl_->tabText(PageIndex())); }

void TTabSheet::SetCaption(const char* caption) {
  pageControl_->setTabText(PageIndex(), QtFromBytes(caption ? caption : ""));
}

// The sheet's place in its control, found each time, so it follows pages being moved or removed.
int TTabSheet::PageIndex() const { return pageControl_->indexOf(this); }
