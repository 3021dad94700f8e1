// The forms layer's list and page controls: a list of items with check boxes (TCheckListBox) and a
// control of tabbed pages (TPageControl with its TTabSheet pages).
#pragma once

#include <QListWidget>
#include <QRect>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <string>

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
