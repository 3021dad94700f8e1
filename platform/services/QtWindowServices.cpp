#include "QtWindowServices.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <cctype>
#include <string_view>

#include "QtText.h"

namespace {

QString FromBytes(const char* text) { return QtFromBytes(text ? text : ""); }

// File names are byte strings; Qt takes them in the local encoding.
QString PathText(const char* path) { return QFile::decodeName(path ? path : ""); }
std::string PathBytes(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The width a message box gives everything beside its text: its margins, the icon and the space between.
// Measured on the box's own layout, with the text made wide by a style sheet that is taken off again.
int SpaceBesideText(QMessageBox& box) {
  constexpr int kProbe = 2000;
  box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(kProbe));
  box.ensurePolished();
  int space = 80;
  if (QLayout* layout = box.layout()) {
    layout->invalidate();
    space = std::max(0, layout->totalMinimumSize().width() - kProbe);
  }
  box.setStyleSheet(QString());
  return space;
}

// The runs of a line (its indent taken off) split at its blanks as QString::split does, but for a name in
// double quotes (opened and closed on the line), which is one run with the blanks it holds: a blank at a name's edge is quoted to be seen, and
// the box must not wrap inside the quotes (a closing quote alone on the next line hides it).
QStringList UnbrokenRuns(const QString& line) {
  QStringList runs;
  QString run;
  bool quoted = false;
  for (const QChar c : line) {
    if (c == u'"') quoted = !quoted;
    if (c == u' ' && !quoted) {
      runs.push_back(run);
      run.clear();
    } else {
      run += c;
    }
  }
  runs.push_back(run);
  // A quote without its closing one (an inch mark) quotes nothing.
  return quoted ? line.split(u' ') : runs;
}

// The text with every word that is wider than limit (its line's indent included) broken into pieces that
// fit, each after a '/' where one fits and else where the width runs out; the pieces after the first go on
// lines of their own with the same indent.
QString WithLongWordsBroken(const QString& text, const QFontMetrics& metrics, int limit) {
  if (limit <= 0) return text;
  QStringList lines;
  for (const QString& line : text.split(u'\n')) {
    qsizetype indentLength = 0;
    while (indentLength < line.size() && line[indentLength] == u' ') ++indentLength;
    const QString indent = line.left(indentLength);
    QString out;
    QString rest = line.mid(indentLength);
    // Words are taken one by one; only those too wide on their own are broken.
    const QStringList words = UnbrokenRuns(rest);
    QString current = indent;
    for (qsizetype w = 0; w < words.size(); ++w) {
      QString word = words[w];
      if (w > 0) current += u' ';
      while (metrics.horizontalAdvance(indent + word) > limit && word.size() > 1) {
        qsizetype cut = 1;
        while (cut < word.size() && metrics.horizontalAdvance(indent + word.left(cut + 1)) <= limit) ++cut;
        const qsizetype slash = word.left(cut).lastIndexOf(u'/');
        if (slash > 0) cut = slash + 1;
        current += word.left(cut);
        out += current + u'\n';
        current = indent;
        word = word.mid(cut);
      }
      current += word;
    }
    lines.push_back(out + current);
  }
  return lines.join(u'\n');
}

QWidget* DialogParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  // No window is active for a moment (the picker or the progress window that was just closed was): the box
  // still opens over the program's window, not at the screen's centre.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && !widget->parentWidget() &&
        (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog) && !qobject_cast<QMessageBox*>(widget))
      return widget;
  return nullptr;
}

// The room a title bar takes beside its caption on the usual desktops: the window's icon and three buttons
// of up to 32 pixels, and a margin at either end.
constexpr int kTitleBarRoom = 4 * 32 + 2 * 16;

// The width a title bar needs for a caption: written in the desktop's title font where the platform names
// one, and never narrower than in the text's font made bold at 11 points (the title fonts of GNOME, KDE and
// Xfce are no wider), beside the room above.
int TitleBarWidth(const QString& caption) {
  QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  title.setBold(true);
  QFont least = QApplication::font();
  least.setBold(true);
  if (least.pointSizeF() < 11) least.setPointSizeF(11);
  return std::max(QFontMetrics(title).horizontalAdvance(caption), QFontMetrics(least).horizontalAdvance(caption)) +
         kTitleBarRoom;
}
// The height a box takes beside its text (the title bar, the margins and the row of buttons) and what is
// left free of the screen around it.
constexpr int kBesideTextHeight = 160;

// A box shown whole on the screen: as wide as its caption needs (a title bar shows what fits of it and cuts
// the rest), as far as the box can grow; a text taller than the screen leaves (a list of sixty rows) scrolls
// within the box, so that the box and its buttons stay on the screen.
void FitToScreen(QMessageBox& box, const QScreen* screen) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) return;
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int boxLimit = area.width() <= 1024 ? area.width() : std::min(area.width() - 480, 1000);
  const int captionWidth = std::min(TitleBarWidth(box.windowTitle()), boxLimit);
  // Measured with the box's own rule for its label put back after.
  const QString sheet = box.styleSheet();
  const int space = SpaceBesideText(box);
  box.setStyleSheet(sheet);
  box.ensurePolished();
  label->ensurePolished();
  // The label's least width (none, or that of a long path's line) is raised to what the caption needs. The box
  // keeps a text on its lines while they fit its least width and its usual width (half the screen, at most 500
  // pixels), and wraps a longer text at the wider of the two: a least width for the caption that is narrower
  // than the text and within the usual width would have the text cut at the box's edge instead, and there the
  // box the text makes is wide enough already.
  const int need = captionWidth - space;
  const QFontMetrics textMetrics(label->font());
  int textWidth = 0;
  for (const QString& line : label->text().split(u'\n')) textWidth = std::max(textWidth, textMetrics.horizontalAdvance(line));
  const int usualWidth = std::min(area.width() / 2, 500);
  if (need > label->minimumWidth() && (textWidth <= need || captionWidth > usualWidth))
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(need));
  const int room = area.height() - kBesideTextHeight;
  const QFontMetrics metrics(label->font());
  const int lines = static_cast<int>(label->text().count(u'\n')) + 1;
  if (room <= 0 || lines * metrics.lineSpacing() <= room) return;
  // The box lays itself out anew as its style changes: its layout is taken now.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  const int at = grid ? grid->indexOf(label) : -1;
  if (at < 0) return;
  int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
  grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
  grid->removeWidget(label);
  auto* scroll = new QScrollArea(&box);
  scroll->setObjectName(QStringLiteral("textScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  label->setWordWrap(false);
  scroll->setWidget(label);
  box.ensurePolished();
  label->ensurePolished();
  scroll->setMinimumWidth(std::max(label->sizeHint().width(), label->minimumSizeHint().width()) +
                          scroll->verticalScrollBar()->sizeHint().width() + 4);
  scroll->setFixedHeight(room);
  grid->addWidget(scroll, row, column, rowSpan, columnSpan);
}

}  // namespace

// ------------------------------------------------------------------------------------- message boxes

int QtWindowServices::TitleBarWidth(const QString& caption) { return ::TitleBarWidth(caption); }

std::unique_ptr<QMessageBox> QtWindowServices::BuildMessageBox(const char* text, const char* caption,
                                                               orvButtons buttons, orvIcon icon, QWidget* parent) {
  return BuildMessageBox(text, caption, buttons, icon, parent, orvDefaultAnswer(buttons));
}

std::unique_ptr<QMessageBox> QtWindowServices::BuildMessageBox(const char* text, const char* caption,
                                                               orvButtons buttons, orvIcon icon, QWidget* parent,
                                                               orvAnswer defaultButton) {
  auto box = BuildBox(text, caption, buttons, icon, parent, defaultButton);
  FitToScreen(*box, parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen());
  return box;
}

std::unique_ptr<QMessageBox> QtWindowServices::BuildBox(const char* text, const char* caption, orvButtons buttons,
                                                        orvIcon icon, QWidget* parent, orvAnswer defaultButton) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(FromBytes(caption));
  box->setTextFormat(Qt::PlainText);  // a file name or a message is never taken for markup
  switch (icon) {
    case orvIcon::None: box->setIcon(QMessageBox::NoIcon); break;
    case orvIcon::Information: box->setIcon(QMessageBox::Information); break;
    case orvIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    case orvIcon::Error: box->setIcon(QMessageBox::Critical); break;
    case orvIcon::Question: box->setIcon(QMessageBox::Question); break;
  }
  // A box wraps its text at about 500 pixels, anywhere in a word longer than that: a long file name would
  // break in the middle. The text is given room for its longest word with its line's indent (a path on a
  // line of its own), as far as the box can grow: Qt makes a box no wider than the whole screen up to 1024
  // pixels, else 480 pixels less than the screen and at most 1000. A text wider than that box would run past
  // its right edge, cutting every line there; a word longer than the box can hold is broken instead, after
  // a '/' where it can be, and goes on below with its line's indent.
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int boxLimit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  const int space = SpaceBesideText(*box);
  const int textLimit = std::max(200, std::min(boxLimit - space, screenWidth * 3 / 4));
  const QFontMetrics metrics(box->font());
  const QString fitted = WithLongWordsBroken(FromBytes(text), metrics, textLimit);
  box->setText(fitted);
  int widest = 0;
  int longestLine = 0;
  for (const QString& line : fitted.split(u'\n')) {
    qsizetype indent = 0;
    while (indent < line.size() && line[indent] == u' ') ++indent;
    for (const QString& word : UnbrokenRuns(line.mid(indent)))
      if (!word.isEmpty()) widest = std::max(widest, metrics.horizontalAdvance(line.left(indent) + word));
    longestLine = std::max(longestLine, metrics.horizontalAdvance(line));
  }
  // A box wraps its text only when it would be wider than its usual width (half the screen, at most 500
  // pixels), and then at that width less the room beside its text: a word wider than that (a path on a line
  // of its own, on a screen narrower than 1000 pixels) would be wrapped inside it, at a '-' or a '/'.
  const int usualWidth = std::min(screenWidth / 2, 500);
  if (widest > std::min(400, usualWidth - space - 8)) {
    int minWidth = std::min(widest + 8, textLimit);
    // The box takes the label's minimum width for the text's own: a line longer than that minimum, in a box
    // that stays within the usual width, would run on unwrapped past the box's edge. Such a text gets a
    // minimum just past the usual width, so that it is wrapped.
    if (longestLine > minWidth) minWidth = std::min(std::max(minWidth, usualWidth - space + 1), textLimit);
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(minWidth));
  } else {
    box->setStyleSheet(QString());
  }
  QMessageBox::StandardButtons set;
  QMessageBox::StandardButton first = QMessageBox::Ok;
  switch (buttons) {
    case orvButtons::OK: set = QMessageBox::Ok; first = QMessageBox::Ok; break;
    case orvButtons::OKCancel: set = QMessageBox::Ok | QMessageBox::Cancel; first = QMessageBox::Ok; break;
    case orvButtons::YesNo: set = QMessageBox::Yes | QMessageBox::No; first = QMessageBox::Yes; break;
    case orvButtons::YesNoCancel:
      set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      first = QMessageBox::Yes;
      break;
    case orvButtons::RetryCancel: set = QMessageBox::Retry | QMessageBox::Cancel; first = QMessageBox::Retry; break;
    case orvButtons::AbortRetryIgnore:
      set = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
      first = QMessageBox::Abort;
      break;
  }
  box->setStandardButtons(set);
  // The first button of the set, as the engine's default answer, unless another of the set is asked for.
  QMessageBox::StandardButton chosen = first;
  for (const QMessageBox::StandardButton button :
       {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No, QMessageBox::Retry, QMessageBox::Abort,
        QMessageBox::Ignore})
    if ((set & button) && AnswerOf(button) == defaultButton) chosen = button;
  box->setDefaultButton(chosen);
  return box;
}

std::unique_ptr<QMessageBox> QtWindowServices::BuildFailureBox(const char* message, const char* callpath,
                                                               orvIcon icon, QWidget* parent) {
  // A title bar shows what fits of its caption and no more: the message goes in the box, the functions it
  // passed through behind "Show Details...", for a report to the developers.
  const char* caption = icon == orvIcon::Warning ? "Warning" : icon == orvIcon::Information ? "Information" : "Error";
  auto box = BuildBox(message, caption, orvButtons::OK, icon, parent, orvDefaultAnswer(orvButtons::OK));
  if (callpath && *callpath) {
    box->setDetailedText(FromBytes(callpath));
    // "Show Details..." shows or hides the details and nothing more: Enter after it still presses OK, as
    // before it, rather than the button that last took the focus.
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    for (QPushButton* other : box->findChildren<QPushButton*>()) {
      if (other == ok) continue;
      other->setAutoDefault(false);
      QObject::connect(other, &QPushButton::clicked, box.get(), [ok] { if (ok) ok->setFocus(); });
    }
  }
  FitToScreen(*box, parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen());
  return box;
}

void QtWindowServices::ShowFailureBox(const char* message, const char* callpath, orvIcon icon) {
  const std::unique_ptr<QMessageBox> box = BuildFailureBox(message, callpath, icon, DialogParent());
  box->exec();
}

orvAnswer QtWindowServices::AnswerOf(int standardButton) {
  switch (standardButton) {
    case QMessageBox::Ok: return orvAnswer::OK;
    case QMessageBox::Yes: return orvAnswer::Yes;
    case QMessageBox::No: return orvAnswer::No;
    case QMessageBox::Retry: return orvAnswer::Retry;
    case QMessageBox::Abort: return orvAnswer::Abort;
    case QMessageBox::Ignore: return orvAnswer::Ignore;
    default: return orvAnswer::Cancel;
  }
}

orvAnswer QtWindowServices::ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) {
  return ShowMessageBoxWithDefault(text, caption, buttons, icon, orvDefaultAnswer(buttons));
}

orvAnswer QtWindowServices::ShowMessageBoxWithDefault(const char* text, const char* caption, orvButtons buttons,
                                                      orvIcon icon, orvAnswer defaultButton) {
  const std::unique_ptr<QMessageBox> box = BuildMessageBox(text, caption, buttons, icon, DialogParent(), defaultButton);
  box->exec();
  QAbstractButton* clicked = box->clickedButton();
  if (clicked) return AnswerOf(box->standardButton(clicked));
  // Closed without a button: the answer that changes nothing (Cancel, else No), never a Yes.
  switch (buttons) {
    case orvButtons::OKCancel:
    case orvButtons::YesNoCancel:
    case orvButtons::RetryCancel: return orvAnswer::Cancel;
    case orvButtons::YesNo: return orvAnswer::No;
    default: return orvDefaultAnswer(buttons);
  }
}

// ------------------------------------------------------------------------------------------ pickers

QString QtWindowServices::NameFilter(const std::string& filter) {
  const QString text = QtFromBytes(filter);
  const qsizetype bar = text.indexOf(u'|');
  if (bar < 0) return text;
  QString patterns = text.mid(bar + 1);
  patterns.replace(u';', u' ');
  // A description that shows its patterns already ("Data Dictionary (*.qdd)") gets the given ones in
  // their place, as Qt reads the patterns from the last parentheses.
  QString description = text.left(bar).trimmed();
  if (description.endsWith(u')')) {
    const qsizetype open = description.lastIndexOf(u'(');
    if (open >= 0) description = description.left(open).trimmed();
  }
  return description + QStringLiteral(" (") + patterns + u')';
}

bool QtWindowServices::RunFileDialog(QFileDialog& dialog, std::string& path) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  path = PathBytes(chosen.front());
  return true;
}

void QtWindowServices::SetUpFileDialog(QFileDialog& dialog, const orvFileDialog& settings, bool save) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save picker may always name a new file; an open picker only when the file need not exist.
  dialog.setFileMode(save || !settings.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && settings.overwritePrompt));
  dialog.setWindowTitle(FromBytes(settings.title.c_str()));
  if (!settings.initialFolder.empty()) dialog.setDirectory(PathText(settings.initialFolder.c_str()));
  QStringList filters;
  for (const std::string& filter : settings.filters) filters.push_back(QtWindowServices::NameFilter(filter));
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  std::string_view extension = settings.defaultExtension;
  if (extension.starts_with("*.")) extension.remove_prefix(2);
  else if (extension.starts_with('.')) extension.remove_prefix(1);
  dialog.setDefaultSuffix(PathText(std::string(extension).c_str()));
  if (!settings.fileName.empty()) dialog.selectFile(PathText(settings.fileName.c_str()));
}

bool QtWindowServices::PickOpenFile(const orvFileDialog& settings, std::string& path) {
  QFileDialog dialog(DialogParent());
  SetUpFileDialog(dialog, settings, false);
  return RunFileDialog(dialog, path);
}

bool QtWindowServices::PickSaveFile(const orvFileDialog& settings, std::string& path) {
  QFileDialog dialog(DialogParent());
  SetUpFileDialog(dialog, settings, true);
  return RunFileDialog(dialog, path);
}

bool QtWindowServices::PickFolder(const char* title, const char* startFolder, std::string& folder) {
  QFileDialog dialog(DialogParent(), FromBytes(title), PathText(startFolder));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  return RunFileDialog(dialog, folder);
}

// ------------------------------------------------------------------------------ documents, programs

QUrl QtWindowServices::DocumentUrl(const char* pathOrUrl) {
  const std::string text(pathOrUrl ? pathOrUrl : "");
  // A scheme is a letter followed by letters, digits, '+', '-' or '.' up to ':'; a path never has one.
  size_t i = 0;
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
    i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
      ++i;
  }
  if (i > 1 && i < text.size() && text[i] == ':') return QUrl(FromBytes(text.c_str()), QUrl::TolerantMode);
  return QUrl::fromLocalFile(QFileInfo(PathText(text.c_str())).absoluteFilePath());
}

bool QtWindowServices::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool QtWindowServices::OpenDocument(const char* pathOrUrl) {
  if (!pathOrUrl || !*pathOrUrl) return false;
  return OpenUrl(DocumentUrl(pathOrUrl));
}

bool QtWindowServices::StartProgram(const char* program, const std::vector<std::string>& arguments) {
  if (!program || !*program) return false;
  QStringList list;
  list.reserve(static_cast<qsizetype>(arguments.size()));
  for (const std::string& argument : arguments) list.push_back(PathText(argument.c_str()));
  return QProcess::startDetached(PathText(program), list);
}

bool QtWindowServices::ShowHelpTopic(const char* helpFolder, const char* page) {
  if (!page || !*page) return false;
  const QFileInfo file(QDir(PathText(helpFolder)), PathText(page));
  if (!file.isFile()) return false;
  return OpenUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void QtWindowServices::SetClipboardText(const char* text) { QGuiApplication::clipboard()->setText(FromBytes(text)); }

// ------------------------------------------------------------------------------------ printer, mail

bool QtWindowServices::PrintText(const char* title, const char* text) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(FromBytes(title));
  printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
  if (!pdfPath_.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(PathText(pdfPath_.c_str()));
  } else {
    QPrintDialog dialog(&printer, DialogParent());
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  QTextDocument document;
  document.setPlainText(FromBytes(text));
  // Laid out at the printer's resolution on the page inside the margins, with no margin of its own.
  document.documentLayout()->setPaintDevice(&printer);
  document.setDocumentMargin(0);
  document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
  document.print(&printer);
  return printer.printerState() != QPrinter::Error;
}

QUrl QtWindowServices::MailUrl(const char* to, const char* subject, const char* body) {
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(FromBytes(to), QUrl::DecodedMode);
  // Every reserved character is encoded, so '&', '=', '+' and '#' of the text stay text.
  const auto encode = [](const char* text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(FromBytes(text)));
  };
  url.setQuery(QStringLiteral("subject=") + encode(subject) + QStringLiteral("&body=") + encode(body),
               QUrl::StrictMode);
  return url;
}

bool QtWindowServices::SendMail(const char* to, const char* subject, const char* body) {
  return OpenUrl(MailUrl(to, subject, body));
}

void QtWindowServices::Beep() { QApplication::beep(); }
