#include "TLists.h"

#include "QtText.h"

namespace {

// Whether an item's text came from Latin-1 bytes, so that it reads back as the same bytes.
constexpr int kLatin1Role = Qt::UserRole + 1;

void Place(QWidget* control, const char* name, QRect bounds) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(bounds);
}

}  // namespace

// ------------------------------------------------------------------------------------- TCheckListBox

TCheckListBox::TCheckListBox(const char* name, QWidget* parent, QRect bounds) : QListWidget(parent) {
  Place(this, name, bounds);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // itemChanged also comes for the program's own changes; those run with filling_ set.
  connect(this, &QListWidget::itemChanged, this, [this] {
    if (!filling_ && OnClickCheck) OnClickCheck();
  });
  connect(this, &QListWidget::itemClicked, this, [this] {
    if (OnClick) OnClick();
  });
}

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
  filling_ = true;
  clear();
  filling_ = false;
}

std::string TCheckListBox::Item(int index) const {
  const QListWidgetItem* entry = item(index);
  if (!entry) return std::string();
  return BytesFromQt(entry->text(), entry->data(kLatin1Role).toBool());
}

bool TCheckListBox::Checked(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry && entry->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool on) {
  QListWidgetItem* entry = item(index);
  if (!entry) return;
  filling_ = true;
  entry->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
}

// -------------------------------------------------------------------------------------- TPageControl

TPageControl::TPageControl(const char* name, QWidget* parent, QRect bounds) : QTabWidget(parent) {
  Place(this, name, bounds);
  connect(this, &QTabWidget::currentChanged, this, [this] {
    if (!selecting_ && OnChange) OnChange();
  });
}

TTabSheet* TPageControl::Pages(int index) const { return qobject_cast<TTabSheet*>(widget(index)); }

TTabSheet* TPageControl::ActivePage() const { return qobject_cast<TTabSheet*>(currentWidget()); }

void TPageControl::SetActivePage(TTabSheet* page) {
  const int index = page ? indexOf(page) : -1;
  if (index >= 0) SetActivePageIndex(index);
}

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

int TTabSheet::PageIndex() const { return pageControl_->indexOf(this); }
