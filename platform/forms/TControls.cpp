/*
 * Implements the forms layer's controls as subclasses of Qt widgets. Each constructor names and
 * places its widget through Place, turns byte captions into Qt text, and connects Qt signals to
 * the std::function handlers the windows set. Controls that give text back remember whether it
 * came in as Latin-1 and pass that flag to BytesFromQt, so the program gets its own bytes again.
 * TEdit's MaxLength is kept by a validator that reads the edit's last text and its settingText_
 * flag, and SetInputEnabled parks each widget's focus policy in a dynamic property until input is
 * given back.
 */
#include "TControls.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <algorithm>

#include "QtText.h"
#include "TForm.h"

namespace {

// A null pointer shows as empty text; the Latin-1 flag is dropped here, so controls that must
// return their exact bytes call QtFromBytes themselves.
QString Text(const char* bytes) { return QtFromBytes(bytes ? bytes : ""); }

// Every control takes its name as the Qt object name and its bounds as geometry relative to its
// parent.
void Place(QWidget* control, const char* name, QRect bounds) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(bounds);
}

// bold chooses the flag: true sets the weight, false the underline; the rest of the widget's
// current font is kept.
void SetFontFlag(QWidget* control, bool bold, bool on) {
  QFont font = control->font();
  if (bold)
    font.setBold(on);
  else
    font.setUnderline(on);
  control->setFont(font);
}

// Any modifier held, Shift included, makes the key not count, so such keys reach the widget's own
// handling.
bool IsPlainReturn(const QKeyEvent* event) {
  return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier;
}

}  // namespace

// Only the first bar splits: "Save|Saves the database" gives the tool tip "Save" and the status
// text "Saves the database"; without a bar both get the whole text.
void SetControlHint(QWidget* control, const char* hint) {
  const QString text = Text(hint);
  const qsizetype bar = text.indexOf(u'|');
  control->setToolTip(bar < 0 ? text : text.left(bar));
  control->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

// ------------------------------------------------------------------------------------------ TButton

TButton::TButton(const char* name, QWidget* parent, QRect bounds, const char* caption) : QPushButton(parent) {
  Place(this, name, bounds);
  SetCaption(caption);
  // Without autoDefault a focused button does not make itself the default; the default is only
  // what SetDefault names.
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] {
    // The modal result is set before OnClick runs, so the handler sees what the click gave; a
    // button on no form sets nothing.
    if (modalResult_ != mrNone)
      if (TForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
    if (OnClick) OnClick();
  });
}

std::string TButton::Caption() const { return BytesFromQt(text()); }
void TButton::SetCaption(const char* caption) { setText(Text(caption)); }

void TButton::SetDefault(bool on) {
  setDefault(on);
  // The form is told as well, so its Return handling finds the button; turning it off passes
  // nullptr, clearing the form's default button.
  if (TForm* form = GetParentForm(this)) form->SetDefaultButton(on ? this : nullptr);
}

// Return presses the button that has the focus, as Space does; the form's default button takes Return
// only while the focus is on a control that leaves the key alone.
void TButton::keyPressEvent(QKeyEvent* event) {
  // click() emits clicked, so Return gives the modal result and OnClick as the mouse does; the
  // event goes no further, so the form's default button does not take it too.
  if (IsPlainReturn(event)) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void TButton::SetCancel(bool on) {
  if (TForm* form = GetParentForm(this)) form->SetCancelButton(on ? this : nullptr);
}

// ------------------------------------------------------------------------------------------- TLabel

TLabel::TLabel(const char* name, QWidget* parent, QRect bounds, const char* caption) : QLabel(parent) {
  Place(this, name, bounds);
  setTextFormat(Qt::PlainText);  // data is never taken for markup
  // Tracking delivers move events with no button held, which OnMouseMove needs.
  setMouseTracking(true);
  SetCaption(caption);
}

// caption_ is read rather than text(), which may be the elided form; the flag gives back the bytes
// as they were set.
std::string TLabel::Caption() const { return BytesFromQt(caption_, latin1_); }
void TLabel::SetCaption(const char* caption) {
  caption_ = QtFromBytes(caption ? caption : "", &latin1_);
  ShowCaption();
}

void TLabel::SetPathEllipsis(bool on) {
  pathEllipsis_ = on;
  ShowCaption();
}

void TLabel::ShowCaption() {
  if (!pathEllipsis_) {
    setText(caption_);
    return;
  }
  // The room is the contents width less the margin on both sides.
  const int room = contentsRect().width() - 2 * margin();
  // A caption holding a line feed is always shown whole, as is one that fits.
  const bool cut = !caption_.contains(u'\n') && fontMetrics().horizontalAdvance(caption_) > room;
  setText(cut ? fontMetrics().elidedText(caption_, Qt::ElideMiddle, room) : caption_);
  // The tool tip is cleared when the caption fits, so a path that was once cut does not keep an
  // outdated tip.
  setToolTip(cut ? caption_ : QString());
}

void TLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // A new width changes the room, so the cut is worked out again.
  if (pathEllipsis_) ShowCaption();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new font changes the caption's measured width.
  if (pathEllipsis_ && event->type() == QEvent::FontChange) ShowCaption();
}
void TLabel::SetBold(bool on) { SetFontFlag(this, true, on); }
void TLabel::SetUnderline(bool on) { SetFontFlag(this, false, on); }

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Only a left button released inside the label runs OnClick, so a press dragged off it does
  // nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

void TLabel::mouseMoveEvent(QMouseEvent* event) {
  // With a handler the move stops here, in label coordinates.
  if (OnMouseMove) {
    const QPoint at = event->position().toPoint();
    OnMouseMove(at.x(), at.y());
    return;
  }
  QLabel::mouseMoveEvent(event);  // the form's OnMouseMove sees it
}

// -------------------------------------------------------------------------------------------- TEdit

// MaxLength of a TEdit: what the person types or pastes is cut to the room left; a text the program sets
// passes whole. Qt's own maximum length would cut the program's text too.
class TEditLimit : public QValidator {
public:
  // The validator is the edit's Qt child, so it is deleted with the edit.
  explicit TEditLimit(TEdit* edit) : QValidator(edit), edit_(edit) {}

  State validate(QString& input, int& pos) const override {
    const int limit = edit_->maxLength_;
    const QString& before = edit_->lastText_;
    // Passed untouched: text set by the program, no limit, a result within the limit, or any
    // change that does not lengthen the text, even when the text is already over the limit.
    if (edit_->settingText_ || limit == 0 || input.size() <= limit || input.size() <= before.size())
      return Acceptable;
    // What the edit put in: the part between the beginning and the end it left as they were.
    qsizetype head = 0;
    while (head < before.size() && head < input.size() && before[head] == input[head]) ++head;
    // tail counts equal characters from the end, bounded so that it never reaches into the part
    // head already matched.
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < input.size() - head &&
           before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
      ++tail;
    // removed and inserted are the lengths of the middle that differs between the old and the new
    // text.
    const qsizetype removed = before.size() - head - tail;
    const qsizetype inserted = input.size() - head - tail;
    // The room is what the limit leaves beside the kept characters; it is zero, not negative, when
    // they already exceed the limit.
    const qsizetype room = std::max<qsizetype>(0, limit - (before.size() - removed));
    // Limit 5, "abcd", pasting "XYZ" after "ab" gives "abXYZcd": head 2, tail 2, removed 0,
    // inserted 3, room 1; two characters go from position 3, leaving "abXcd" with the cursor after
    // X.
    if (inserted > room) {
      input.remove(head + room, inserted - room);
      pos = static_cast<int>(head + room);
    }
    return Acceptable;
  }

private:
  TEdit* edit_;
};

TEdit::TEdit(const char* name, QWidget* parent, QRect bounds, const char* text) : QLineEdit(parent) {
  Place(this, name, bounds);
  setText(QtFromBytes(text ? text : "", &latin1_));
  // The validator's first comparison needs the initial text as its base.
  lastText_ = this->text();
  setValidator(new TEditLimit(this));
  connect(this, &QLineEdit::textChanged, this, [this] {
    // lastText_ follows every change, the program's included, so the next validation compares with
    // the text now shown.
    lastText_ = this->text();
    if (OnChange) OnChange();
  });
}

std::string TEdit::Text() const { return BytesFromQt(text(), latin1_); }

void TEdit::SetText(const char* text) {
  // The flag is true only during setText, which is when the validator lets the program's text
  // through whole; textChanged fires inside the call and runs OnChange.
  settingText_ = true;
  setText(QtFromBytes(text ? text : "", &latin1_));
  settingText_ = false;
}

std::string TEdit::SelText() const { return BytesFromQt(selectedText(), latin1_); }

// insert replaces the selection and passes the validator like typed text, so MaxLength cuts it and
// OnChange fires.
void TEdit::SetSelText(const char* text) { insert(QtFromBytes(text ? text : "")); }

void TEdit::keyPressEvent(QKeyEvent* event) {
  // Without a handler, or in a read-only edit, every key goes straight to Qt.
  if (!OnKeyPress || isReadOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // A typed character or backspace; keys with Ctrl, Alt or Meta are commands (paste among them).
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  char key = 0;
  if (!command && event->key() == Qt::Key_Backspace) {
    key = '\b';
  } else if (!command) {
    // toUcs4 joins a surrogate pair, so a character beyond the basic plane counts as one; control
    // characters, DEL and keys giving several characters are left to Qt.
    const QList<uint> characters = event->text().toUcs4();
    // Beyond ASCII the handler sees the first UTF-8 byte: "é" comes as 0xC3.
    if (characters.size() == 1 && characters[0] >= 32 && characters[0] != 127)
      key = characters[0] < 128 ? static_cast<char>(characters[0]) : event->text().toUtf8().at(0);
  }
  // No typed character (arrows, Return, commands): Qt handles it, and OnKeyPress never sees it.
  if (key == 0) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const char typed = key;
  OnKeyPress(key);
  // An unchanged key lets Qt type the event itself, so a non-ASCII character is typed whole rather
  // than as its first byte.
  if (key == typed) {
    QLineEdit::keyPressEvent(event);
  } else if (key == '\b') {
    // A handler that turns a key into '\b' deletes as backspace does.
    backspace();
  } else if (key != 0) {
    // Any other byte is inserted as the Latin-1 character of that value: 'a' changed to 'A' types
    // "A".
    insert(QString(QChar(static_cast<unsigned char>(key))));
  }
  // Accepted in every case, so a key set to 0 is dropped and goes no further.
  event->accept();
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (!OnMouseDown) return;
  // Any button but the right or middle one, extra buttons included, is reported as Left.
  const TMouseButton button = event->button() == Qt::RightButton    ? TMouseButton::Right
                              : event->button() == Qt::MiddleButton ? TMouseButton::Middle
                                                                    : TMouseButton::Left;
  const QPoint at = event->position().toPoint();
  // This runs after Qt has handled the press, so the caret is already moved when the handler sees
  // it.
  OnMouseDown(button, at.x(), at.y());
}

// -------------------------------------------------------------------------------------- TTextLines

int TTextLines::CaretPosition() const {
  // Either kind of text edit can own the lines; any other widget reports 0.
  if (const auto* edit = qobject_cast<const QTextEdit*>(editor_)) return edit->textCursor().position();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(editor_)) return edit->textCursor().position();
  return 0;
}

void TTextLines::SetCaretPosition(int position) const {
  QTextCursor caret(document_);
  // characterCount includes the document's closing paragraph separator, so the caret is kept at
  // most at the end of the text.
  caret.setPosition(std::min(position, document_->characterCount() - 1));
  if (auto* edit = qobject_cast<QTextEdit*>(editor_))
    edit->setTextCursor(caret);
  else if (auto* edit = qobject_cast<QPlainTextEdit*>(editor_))
    edit->setTextCursor(caret);
}

void TTextLines::Add(const char* line) {
  bool latin1 = false;
  const QString text = QtFromBytes(line ? line : "", &latin1);
  // Once any line came from Latin-1 bytes, every line is written back as Latin-1 where it fits.
  latin1_ = latin1_ || latin1;
  // Text inserted at the caret would carry it along to the end.
  const int caret = CaretPosition();
  QTextCursor cursor(document_);
  cursor.movePosition(QTextCursor::End);
  // The first line fills the empty first block and each later one opens a new block, so an empty
  // first line leaves the document empty and only hasLines_ counts it.
  if (hasLines_ || !document_->isEmpty()) cursor.insertBlock();  // after the lines added or typed
  cursor.insertText(text);
  hasLines_ = true;
  SetCaretPosition(caret);
}

void TTextLines::Clear() {
  document_->clear();
  // Both flags go, so the count returns to 0 and the encoding is judged afresh.
  hasLines_ = false;
  latin1_ = false;
}

// An empty document still holds one block; it counts as a line only once one was added: Add("")
// gives 1, a cleared box 0.
int TTextLines::Count() const { return hasLines_ || !document_->isEmpty() ? document_->blockCount() : 0; }

std::string TTextLines::Line(int index) const {
  // An index outside the document gives an invalid block, whose text is empty.
  return BytesFromQt(document_->findBlockByNumber(index).text(), latin1_);
}

std::vector<std::string> TTextLines::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(Count()));
  // Without this, the empty document's single block would be returned as one empty line.
  if (Count() == 0) return lines;
  for (QTextBlock block = document_->begin(); block.isValid(); block = block.next())
    lines.push_back(BytesFromQt(block.text(), latin1_));
  return lines;
}

// Lines "a" and "b" give "a\nb\n"; no lines give an empty string.
std::string TTextLines::Text() const {
  std::string text;
  for (const std::string& line : Lines()) {
    text += line;
    text += '\n';
  }
  return text;
}

void TTextLines::SetText(const char* text) {
  Clear();
  std::string_view rest = text ? text : "";
  // One trailing line feed ends the last line instead of starting an empty one: "a\nb\n" gives two
  // lines, "a\n\n" gives "a" and an empty line.
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  // Only a null or empty text gives no lines; "\n" alone gives one empty line.
  if (rest.empty() && !(text && *text)) return;
  while (true) {
    const size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    // A carriage return before each line feed is dropped, so CR LF text splits as LF text does.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Add(line.c_str());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// -------------------------------------------------------------------------------- TMemo, TRichEdit

TMemo::TMemo(const char* name, QWidget* parent, QRect bounds) : QPlainTextEdit(parent), lines_(document(), this) {
  Place(this, name, bounds);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  // Only a plain Return is ignored; Shift+Return still starts a line.
  if (!wantReturns_ && IsPlainReturn(event)) {
    event->ignore();  // goes on to the form
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

TRichEdit::TRichEdit(const char* name, QWidget* parent, QRect bounds) : QTextEdit(parent), lines_(document(), this) {
  Place(this, name, bounds);
  // Pasted or dropped rich text comes in as plain text; formatting comes only from the program.
  setAcceptRichText(false);
}

void TRichEdit::SetBold(bool on) { SetFontFlag(this, true, on); }

void TRichEdit::SetEnabled(bool on) {
  // Repeating the current state returns here, so heldInteraction_ is never overwritten by the
  // NoTextInteraction set below; enabling is only reached after a disable, which stored it.
  if (on == inputEnabled_) return;
  inputEnabled_ = on;
  SetInputEnabled(this, on);
  // The widget itself stays enabled, so the text is drawn normally while interaction is off.
  if (!on) heldInteraction_ = textInteractionFlags();
  setTextInteractionFlags(on ? heldInteraction_ : Qt::NoTextInteraction);
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
  if (!wantReturns_ && IsPlainReturn(event)) {
    event->ignore();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(const char* name, QWidget* parent, QRect bounds, const char* caption) : QCheckBox(parent) {
  Place(this, name, bounds);
  setText(Text(caption));
  // toggled comes for a click and for setChecked alike, and only when the value changes.
  connect(this, &QCheckBox::toggled, this, [this] {
    if (OnClick) OnClick();
  });
}

std::string TCheckBox::Caption() const { return BytesFromQt(text()); }

// ------------------------------------------------------------------------------------ radio buttons

TRadioButton::TRadioButton(const char* name, QWidget* parent, QRect bounds, const char* caption)
    : QRadioButton(parent) {
  Place(this, name, bounds);
  setText(Text(caption));
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    // toggled fires on checking and unchecking alike; only becoming checked runs OnClick.
    if (on && OnClick) OnClick();
  });
}

void TRadioButton::SetChecked(bool on) {
  if (on) {
    setChecked(true);
    return;
  }
  // A button of an exclusive set cannot be unchecked by Qt alone.
  const bool exclusive = autoExclusive();
  // Auto-exclusion is lifted only for this call and put back, so the set may be left with none
  // checked.
  setAutoExclusive(false);
  setChecked(false);
  setAutoExclusive(exclusive);
}

std::string TRadioButton::Caption() const { return BytesFromQt(text()); }
void TRadioButton::SetCaption(const char* caption) { setText(Text(caption)); }

TRadioGroup::TRadioGroup(const char* name, QWidget* parent, QRect bounds, const char* caption) : QGroupBox(parent) {
  Place(this, name, bounds);
  setTitle(Text(caption));
}

std::string TRadioGroup::Caption() const { return BytesFromQt(title()); }

void TRadioGroup::AddItem(const char* caption) {
  auto* button = new QRadioButton(Text(caption), this);
  // Items are named after the group and their index: a group "Kind" gives "Kind_0", "Kind_1".
  button->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(buttons_.size()));
  const int index = static_cast<int>(buttons_.size());
  buttons_.push_back(button);
  // Checking by click or by code sets itemIndex_ before OnClick runs; unchecking runs nothing.
  // Buttons are only appended or all deleted, so the captured index stays the item's position.
  connect(button, &QRadioButton::toggled, this, [this, index](bool on) {
    if (!on) return;
    itemIndex_ = index;
    if (OnClick) OnClick();
  });
  // Every button is laid out again, as each new item shrinks the rows.
  LayOut();
  // A child added to a group already shown stays hidden until shown itself.
  button->show();
}

void TRadioGroup::SetItems(const std::vector<std::string>& captions) {
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  // None of the new buttons is checked, so the index goes back to -1.
  itemIndex_ = -1;
  for (const std::string& caption : captions) AddItem(caption.c_str());
}

std::string TRadioGroup::Item(int index) const {
  return index >= 0 && index < Count() ? BytesFromQt(buttons_[static_cast<size_t>(index)]->text()) : std::string();
}

QRadioButton* TRadioGroup::Button(int index) const {
  return index >= 0 && index < Count() ? buttons_[static_cast<size_t>(index)] : nullptr;
}

void TRadioGroup::SetItemIndex(int index) {
  // Out-of-range indexes are clamped: below -1 gives -1, and with 3 items 7 gives 2; with no items
  // Count()-1 is -1.
  if (index < -1) index = -1;
  if (index >= Count()) index = Count() - 1;
  // An index already current does nothing, so OnClick does not run twice.
  if (index == itemIndex_) return;
  if (index < 0) {
    // Reaching here with -1 means an item is checked, as equal indexes returned above; Qt will not
    // uncheck the only checked button of an exclusive set, hence the lifted exclusion.
    QRadioButton* checked = buttons_[static_cast<size_t>(itemIndex_)];
    checked->setAutoExclusive(false);
    checked->setChecked(false);
    checked->setAutoExclusive(true);
    // Set directly, because the toggle handler ignores unchecking.
    itemIndex_ = -1;
    return;
  }
  buttons_[static_cast<size_t>(index)]->setChecked(true);  // its toggle sets the index and runs OnClick
}

void TRadioGroup::LayOut() {
  // The items share the room below the caption in equal rows.
  const int top = 18;
  const int count = std::max(1, Count());
  // Rows are at least 18 pixels and Count 0 is taken as 1 to avoid dividing by zero: 100 high with
  // 3 items gives (100-18-4)/3 = 26, rows at 18, 44 and 70.
  const int row = std::max(18, (height() - top - 4) / count);
  for (int i = 0; i < Count(); ++i) buttons_[static_cast<size_t>(i)]->setGeometry(8, top + i * row, width() - 16, row);
}

// ------------------------------------------------------------------------------ containers, bevel

TPanel::TPanel(const char* name, QWidget* parent, QRect bounds, const char* caption) : QFrame(parent) {
  Place(this, name, bounds);
  // Panels start raised.
  SetBevel(true);
  if (caption && *caption) {
    auto* label = new QLabel(Text(caption), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // The caption label covers the panel as sized here, with centred plain text.
    label->setGeometry(0, 0, bounds.width(), bounds.height());
  }
}

void TPanel::SetBevel(bool raised) {
  // false removes the frame altogether.
  setFrameShape(raised ? QFrame::Panel : QFrame::NoFrame);
  setFrameShadow(QFrame::Raised);
}

void TPanel::SetEnabled(bool on) {
  inputEnabled_ = on;
  SetInputEnabled(this, on);
}

namespace {
// The focus policy a control had before SetInputEnabled took it away.
constexpr const char* kHeldFocus = "heldFocusPolicy";
}  // namespace

void SetInputEnabled(QWidget* control, bool on) {
  control->setAttribute(Qt::WA_TransparentForMouseEvents, !on);  // the mouse reaches none of them
  QList<QWidget*> widgets = control->findChildren<QWidget*>();
  // findChildren searches at any depth, so the control and every descendant are handled.
  widgets.prepend(control);
  for (QWidget* widget : widgets) {
    // A part whose focus is another's (a scroll area's viewport) hands its policy on to it: left alone.
    if (widget->focusProxy()) continue;
    // The stored policy marks a widget this call disabled: disabling twice keeps the first,
    // original policy, and enabling touches only marked widgets, so a control with NoFocus of its
    // own keeps it.
    const QVariant held = widget->property(kHeldFocus);
    if (!on && !held.isValid()) {
      widget->setProperty(kHeldFocus, static_cast<int>(widget->focusPolicy()));
      widget->setFocusPolicy(Qt::NoFocus);
      // A focused control gives up the focus too, so keys stop reaching it.
      if (widget->hasFocus()) widget->clearFocus();
    } else if (on && held.isValid()) {
      widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(held.toInt()));
      // An empty QVariant removes the property, so a later disable stores the policy again.
      widget->setProperty(kHeldFocus, QVariant());
    }
  }
}

TGroupBox::TGroupBox(const char* name, QWidget* parent, QRect bounds, const char* caption) : QGroupBox(parent) {
  Place(this, name, bounds);
  setTitle(Text(caption));
}

std::string TGroupBox::Caption() const { return BytesFromQt(title()); }

namespace {
// The control keeps the normal weight whatever its group's font: its own font names the weight, the rest
// it inherits. A control given a font of its own keeps that.
void KeepNormalWeight(QWidget* control) {
  // setFont below sets WA_SetFont too, so a child already handled is skipped next time.
  if (control->testAttribute(Qt::WA_SetFont)) return;
  QFont font = control->font();
  font.setBold(false);
  control->setFont(font);
}
}  // namespace

void TGroupBox::SetBold(bool on) {
  bold_ = on;
  // Only direct children are changed; their own children inherit the normal weight from them.
  // Turning bold off leaves the children's fonts as they are.
  SetFontFlag(this, true, on);
  // Qt hands a widget's font down to its children; the controls in the group keep theirs.
  if (on)
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) KeepNormalWeight(child);
}

void TGroupBox::childEvent(QChildEvent* event) {
  QGroupBox::childEvent(event);
  // A control placed later is polished before it is first measured or drawn.
  if (bold_ && event->type() == QEvent::ChildPolished && event->child()->isWidgetType())
    KeepNormalWeight(static_cast<QWidget*>(event->child()));
}

TBevel::TBevel(const char* name, QWidget* parent, QRect bounds, TBevelShape shape, bool raised) : QFrame(parent) {
  Place(this, name, bounds);
  // Every shape but TopLine draws a box.
  setFrameShape(shape == TBevelShape::TopLine ? QFrame::HLine : QFrame::Box);
  setFrameShadow(raised ? QFrame::Raised : QFrame::Sunken);
}

// ------------------------------------------------------------------------------------------- TImage

TImage::TImage(const char* name, QWidget* parent, QRect bounds) : QLabel(parent) {
  Place(this, name, bounds);
  setAlignment(Qt::AlignCenter);
}

void TImage::SetPicture(const QPixmap& picture) {
  // A picture given directly means no stock icon.
  stockIcon_ = orvIcon::None;
  setPixmap(picture);
}

bool TImage::SetStockIcon(orvIcon icon) {
  QStyle::StandardPixmap which;
  switch (icon) {
    case orvIcon::Information: which = QStyle::SP_MessageBoxInformation; break;
    case orvIcon::Warning: which = QStyle::SP_MessageBoxWarning; break;
    case orvIcon::Error: which = QStyle::SP_MessageBoxCritical; break;
    case orvIcon::Question: which = QStyle::SP_MessageBoxQuestion; break;
    // Returning before setPixmap leaves both the picture and stockIcon_ as they were.
    default: return false;
  }
  const QIcon standard = style()->standardIcon(which, nullptr, this);
  if (standard.isNull()) return false;
  // A square as large as the control's shorter side is asked for.
  const QPixmap picture = standard.pixmap(std::min(width(), height()));
  if (picture.isNull()) return false;
  setPixmap(picture);
  stockIcon_ = icon;
  return true;
}

bool TImage::HasPicture() const { return !pixmap().isNull(); }

// ------------------------------------------------------------------------------------- TProgressBar

namespace {
constexpr int kShownSteps = 1000;
}

TProgressBar::TProgressBar(const char* name, QWidget* parent, QRect bounds) : QProgressBar(parent) {
  Place(this, name, bounds);
  // The widget itself always works on 0..1000; the 64-bit range lives only in min_, max_ and
  // position_.
  setRange(0, kShownSteps);
  setTextVisible(false);
  Show();
}

void TProgressBar::SetRange(int64_t minimum, int64_t maximum) {
  min_ = minimum;
  // A maximum below the minimum is raised to it, giving an empty span.
  max_ = std::max(minimum, maximum);
  position_ = std::clamp(position_, min_, max_);
  Show();
}

void TProgressBar::SetPosition(int64_t position) {
  position_ = std::clamp(position, min_, max_);
  Show();
}

void TProgressBar::Show() {
  const int64_t span = max_ - min_;
  // Scaled through double so position times 1000 cannot overflow: range 0..4,000,000,000 at
  // 1,000,000,000 gives step 250; an empty span shows 0.
  const int step = span <= 0 ? 0
                             : static_cast<int>(static_cast<double>(position_ - min_) * kShownSteps / static_cast<double>(span));
  // Most position changes leave the step as it was and call nothing.
  if (step != value()) setValue(step);
}

// --------------------------------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(const char* name, QWidget* parent) : QStatusBar(parent), text_(new QLabel(this)) {
  setObjectName(QString::fromUtf8(name));
  text_->setTextFormat(Qt::PlainText);
  // Stretch 1 gives the label the bar's whole width.
  addWidget(text_, 1);
  setSizeGripEnabled(false);
  if (parent) {
    // With a parent the bar is placed along its bottom edge at its own preferred height.
    const int h = sizeHint().height();
    setGeometry(0, parent->height() - h, parent->width(), h);
  }
}

std::string TStatusBar::SimpleText() const { return BytesFromQt(text_->text()); }
void TStatusBar::SetSimpleText(const char* text) { text_->setText(Text(text)); }
