// The window services on the desktop: Qt message boxes and file pickers, the desktop's handlers for
// files, web and mail links, detached programs, help pages, the clipboard and the printer.
#pragma once

#include <QMessageBox>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "orvWindowServices.h"

class QFileDialog;

class QtWindowServices : public orvWindowServices {
public:
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override;
  orvAnswer ShowMessageBoxWithDefault(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                                      orvAnswer defaultButton) override;
  void ShowFailureBox(const char* message, const char* callpath, orvIcon icon) override;
  bool PickOpenFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickSaveFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickFolder(const char* title, const char* startFolder, std::string& folder) override;
  // A path (made absolute) or a URL with a scheme ("https:", "mailto:", "file:").
  bool OpenDocument(const char* pathOrUrl) override;
  bool StartProgram(const char* program, const std::vector<std::string>& arguments) override;
  // Opens the page (a file name such as "Quenda_Basics.htm") of the help folder; false when it is missing.
  bool ShowHelpTopic(const char* helpFolder, const char* page) override;
  void SetClipboardText(const char* text) override;
  // Prints with half-inch margins, the title as the job's name; asks for the printer unless a PDF file
  // was chosen with SetPrintToFile.
  bool PrintText(const char* title, const char* text) override;
  // A mailto: link (recipient, subject, body) for the desktop's mail program.
  bool SendMail(const char* to, const char* subject, const char* body) override;
  void Beep() override;

  // Prints to this PDF file without asking; an empty path asks again.
  void SetPrintToFile(const std::string& pdfPath) { pdfPath_ = pdfPath; }

  // The box as ShowMessageBox shows it, and the answer its buttons stand for.
  static std::unique_ptr<QMessageBox> BuildMessageBox(const char* text, const char* caption, orvButtons buttons,
                                                      orvIcon icon, QWidget* parent);
  // The same with the button of that answer as the default (the first of the set when the set lacks it).
  static std::unique_ptr<QMessageBox> BuildMessageBox(const char* text, const char* caption, orvButtons buttons,
                                                      orvIcon icon, QWidget* parent, orvAnswer defaultButton);
  // The box ShowFailureBox shows: captioned by its kind ("Error", "Warning"), the message as its text and
  // the call path as its details.
  static std::unique_ptr<QMessageBox> BuildFailureBox(const char* message, const char* callpath, orvIcon icon,
                                                      QWidget* parent);
  static orvAnswer AnswerOf(int standardButton);
  // The width a common desktop's title bar needs to show the caption whole, its icon and buttons included.
  static int TitleBarWidth(const QString& caption);
  // "Description|*.ext;*.ext2" as a Qt name filter "Description (*.ext *.ext2)".
  static QString NameFilter(const std::string& filter);
  // Sets a file dialog up as PickOpenFile (save false) or PickSaveFile (save true) shows it: title, start
  // folder, filters, default extension, proposed name, overwrite prompt and must-exist rule.
  static void SetUpFileDialog(QFileDialog& dialog, const orvFileDialog& settings, bool save);
  // The URL OpenDocument and SendMail hand to the desktop.
  static QUrl DocumentUrl(const char* pathOrUrl);
  static QUrl MailUrl(const char* to, const char* subject, const char* body);

protected:
  // Hands a URL to the desktop; tests put a recorder here.
  virtual bool OpenUrl(const QUrl& url);

private:
  // The box before it is fitted to the screen.
  static std::unique_ptr<QMessageBox> BuildBox(const char* text, const char* caption, orvButtons buttons,
                                               orvIcon icon, QWidget* parent, orvAnswer defaultButton);
  bool RunFileDialog(QFileDialog& dialog, std::string& path);

  std::string pdfPath_;
};
