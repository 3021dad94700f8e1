// The forms layer's controls: Qt widgets under the names the windows use, placed at client coordinates,
// with the behaviour the windows rely on (a check box's OnClick also on SetChecked, an edit's OnChange
// also on SetText, a button's ModalResult closing its modal form, "short|long" hints).
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TKeys.h"
#include "orvWindowServices.h"

class TForm;

// A hint "short|long": the short part becomes the tool tip, the long part (or the whole text without a
// bar) the status text shown in the form's status bar.
void SetControlHint(QWidget* control, const char* hint);

class TButton : public QPushButton, public TKeyControl {
  Q_OBJECT
public:
  TButton(const char* name, QWidget* parent, QRect bounds, const char* caption);

  std::string Caption() const;
  void SetCaption(const char* caption);
  // Clicking sets the form's modal result to this value first (mrNone leaves it), then runs OnClick.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // The form's Return and Escape buttons.
  void SetDefault(bool on);
  void SetCancel(bool on);
  void SetHint(const char* hint) { SetControlHint(this, hint); }
  // A click as the person's (nothing happens when the button is disabled).
  void Click() { click(); }

  std::function<void()> OnClick;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  int modalResult_ = 0;
};

class TLabel : public QLabel {
  Q_OBJECT
public:
  TLabel(const char* name, QWidget* parent, QRect bounds, const char* caption);

  std::string Caption() const;
  void SetCaption(const char* caption);
  void SetBold(bool on);
  void SetUnderline(bool on);
  void SetWordWrap(bool on) { setWordWrap(on); }
  void SetAlignment(Qt::Alignment alignment) { setAlignment(alignment); }
  // A path's ellipsis: a caption wider than the label shows its beginning and its end with "..." between
  // them, as a long path is shown, and the whole caption as its tool tip. Caption() is always the whole.
  void SetPathEllipsis(bool on);
  void Click() { if (OnClick) OnClick(); }

  std::function<void()> OnClick;
  std::function<void(int x, int y)> OnMouseMove;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void ShowCaption();

  QString caption_;
  bool latin1_ = false;
  bool pathEllipsis_ = false;
};

class TEdit : public QLineEdit, public TKeyControl {
  Q_OBJECT
public:
  TEdit(const char* name, QWidget* parent, QRect bounds, const char* text = "");

  std::string Text() const;
  // Fires OnChange when the text changes, as typing does. The program's text is never cut to MaxLength.
  void SetText(const char* text);
  void SetReadOnly(bool on) { setReadOnly(on); }
  void SetHint(const char* hint) { SetControlHint(this, hint); }
  // The most characters the person can type or paste (0: no limit); a text the program sets may be longer.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length) { maxLength_ = length < 0 ? 0 : length; }
  // The selected text; setting it replaces the selection as typing would (OnChange fires).
  std::string SelText() const;
  void SetSelText(const char* text);

  std::function<void()> OnChange;
  // Each character the person types, and backspace ('\b'), before the text changes: the handler may
  // change the key or set it to 0 to drop it. A character beyond ASCII comes as the first byte of its
  // UTF-8 form; left as it is, the whole character is typed. Pasted text does not pass through here.
  std::function<void(char& key)> OnKeyPress;
  std::function<void(TMouseButton button, int x, int y)> OnMouseDown;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  friend class TEditLimit;
  bool latin1_ = false;
  bool settingText_ = false;
  int maxLength_ = 0;
  QString lastText_;
};

// The lines of a memo or rich edit. The Qt document cannot tell "no lines" from "one empty line", so the
// count is kept here.
class TTextLines {
public:
  // The lines of an editor's document; lines the program adds leave the editor's caret where it was, so a
  // box filled by the program shows its first line.
  TTextLines(QTextDocument* document, QWidget* editor) : document_(document), editor_(editor) {}
  void Add(const char* line);
  void Clear();
  int Count() const;
  std::string Line(int index) const;
  std::vector<std::string> Lines() const;
  // Every line followed by a line feed.
  std::string Text() const;
  void SetText(const char* text);

private:
  // The editor's caret position, and putting it back after the program's change.
  int CaretPosition() const;
  void SetCaretPosition(int position) const;

  QTextDocument* document_;
  QWidget* editor_;
  bool hasLines_ = false;
  bool latin1_ = false;
};

class TMemo : public QPlainTextEdit, public TKeyControl {
  Q_OBJECT
public:
  TMemo(const char* name, QWidget* parent, QRect bounds);
  TTextLines& Lines() { return lines_; }
  const TTextLines& Lines() const { return lines_; }
  void SetReadOnly(bool on) { setReadOnly(on); }
  // Without WantReturns, Return goes to the form (its default button) instead of starting a line.
  void SetWantReturns(bool on) { wantReturns_ = on; }
  void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
  void SetVerticalScrollBar(bool on) { setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded); }
  void SetBorder(bool on) { setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  TTextLines lines_;
  bool wantReturns_ = true;
};

// A read-mostly text box with character formatting; the windows fill it line by line.
class TRichEdit : public QTextEdit {
  Q_OBJECT
public:
  TRichEdit(const char* name, QWidget* parent, QRect bounds);
  TTextLines& Lines() { return lines_; }
  const TTextLines& Lines() const { return lines_; }
  void SetReadOnly(bool on) { setReadOnly(on); }
  void SetWantReturns(bool on) { wantReturns_ = on; }
  void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
  void SetVerticalScrollBar(bool on) { setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded); }
  void SetBorder(bool on) { setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }
  void SetBold(bool on);
  // As a disabled rich edit: no input, no caret, text drawn as it is (not greyed).
  bool Enabled() const { return inputEnabled_; }
  void SetEnabled(bool on);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  TTextLines lines_;
  bool wantReturns_ = true;
  bool inputEnabled_ = true;
  Qt::TextInteractionFlags heldInteraction_;
};

class TCheckBox : public QCheckBox, public TKeyControl {
  Q_OBJECT
public:
  TCheckBox(const char* name, QWidget* parent, QRect bounds, const char* caption);

  bool Checked() const { return isChecked(); }
  // Fires OnClick when the value changes, as a click does.
  void SetChecked(bool on) { setChecked(on); }
  std::string Caption() const;
  void SetHint(const char* hint) { SetControlHint(this, hint); }

  std::function<void()> OnClick;
};

// Radio buttons on one parent exclude each other. OnClick runs each time the button becomes checked, by
// the person's click or by SetChecked(true); unchecking (by code, or by a sibling being checked) runs
// nothing, and neither does checking a button that already is.
class TRadioButton : public QRadioButton, public TKeyControl {
  Q_OBJECT
public:
  TRadioButton(const char* name, QWidget* parent, QRect bounds, const char* caption);

  bool Checked() const { return isChecked(); }
  void SetChecked(bool on);
  std::string Caption() const;
  void SetCaption(const char* caption);
  void SetHint(const char* hint) { SetControlHint(this, hint); }

  std::function<void()> OnClick;
};

// A group box of radio buttons, one per item, laid out top to bottom. ItemIndex is the checked item (-1
// for none); setting it in code to another item runs OnClick, as the person's click does; -1 checks none
// and runs nothing; an index past the last item means the last.
class TRadioGroup : public QGroupBox, public TKeyControl {
  Q_OBJECT
public:
  TRadioGroup(const char* name, QWidget* parent, QRect bounds, const char* caption);

  std::string Caption() const;
  int Count() const { return static_cast<int>(buttons_.size()); }
  void AddItem(const char* caption);
  void SetItems(const std::vector<std::string>& captions);
  std::string Item(int index) const;
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const;

  std::function<void()> OnClick;

private:
  void LayOut();

  std::vector<QRadioButton*> buttons_;
  int itemIndex_ = -1;
};

// A plain container; with a caption it shows it centred.
// Takes a control and what it holds out of the person's reach, or gives them back: no mouse, no keyboard
// focus, but drawn as they are (a disabled container's controls are not greyed).
void SetInputEnabled(QWidget* control, bool on);

class TPanel : public QFrame {
  Q_OBJECT
public:
  TPanel(const char* name, QWidget* parent, QRect bounds, const char* caption = "");
  void SetBevel(bool raised);  // false: no bevel
  // A disabled panel keeps its controls from the person but draws them as they are, so read-only text on
  // it looks like text, not like a switched-off control.
  bool Enabled() const { return inputEnabled_; }
  void SetEnabled(bool on);

private:
  bool inputEnabled_ = true;
};

class TGroupBox : public QGroupBox {
  Q_OBJECT
public:
  TGroupBox(const char* name, QWidget* parent, QRect bounds, const char* caption);
  std::string Caption() const;
  // A bold caption; the controls in the group keep the normal font.
  void SetBold(bool on);

protected:
  void childEvent(QChildEvent* event) override;

private:
  bool bold_ = false;
};

enum class TBevelShape { Box, TopLine };
class TBevel : public QFrame {
  Q_OBJECT
public:
  TBevel(const char* name, QWidget* parent, QRect bounds, TBevelShape shape, bool raised);
};

class TImage : public QLabel {
  Q_OBJECT
public:
  TImage(const char* name, QWidget* parent, QRect bounds);
  void SetPicture(const QPixmap& picture);
  // The desktop's stock icon for a message level; false (picture unchanged) when there is none.
  bool SetStockIcon(orvIcon icon);
  bool HasPicture() const;
  orvIcon StockIcon() const { return stockIcon_; }

private:
  orvIcon stockIcon_ = orvIcon::None;
};

// A progress bar over 64-bit positions (a data file's size in bytes may pass 2^31); the widget itself
// shows them scaled to a thousand steps, so moving by one byte costs no repaint.
class TProgressBar : public QProgressBar {
  Q_OBJECT
public:
  TProgressBar(const char* name, QWidget* parent, QRect bounds);
  int64_t Min() const { return min_; }
  int64_t Max() const { return max_; }
  int64_t Position() const { return position_; }
  void SetRange(int64_t minimum, int64_t maximum);
  void SetPosition(int64_t position);

private:
  void Show();

  int64_t min_ = 0;
  int64_t max_ = 100;
  int64_t position_ = 0;
};

class TStatusBar : public QStatusBar {
  Q_OBJECT
public:
  TStatusBar(const char* name, QWidget* parent);
  std::string SimpleText() const;
  void SetSimpleText(const char* text);

private:
  QLabel* text_;
};
