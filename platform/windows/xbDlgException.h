// The exception report dialog: shows a ZdException with its heading, message and call path, and lets the
// user print it or mail it to technical support. The report texts are built by plain functions below.
#pragma once

#include <string>
#include <vector>

#include "TControls.h"
#include "TForm.h"
#include "ZdString.h"

class ZdException;

// ---------------------------------------------------------------------------------------------------
// The report without a window

// The address of technical support that reports are mailed to. A program without one leaves Email
// visible but disabled; tests change it through xbSetSupportAddress.
const std::string& xbSupportAddress();
void xbSetSupportAddress(std::string address);

// The lines that open the user part when the report can be mailed.
const std::vector<std::string>& xbContactLines();

// The dialog's caption for an exception level: "Warning!" (1), "Notification" (3), else "Exception!!".
const char* xbExceptionCaption(char level);
// The heading: the one given, else the level's own.
const char* xbExceptionHeading(char level, const char* heading);

// What SetButtons makes of Print, Email and More/Less for a level.
struct xbButtonStates {
  bool printVisible;
  bool printEnabled;
  bool emailVisible;
  bool emailEnabled;
  bool moreVisible;
  bool moreEnabled;
};
xbButtonStates xbExceptionButtons(char level, bool hasSupportAddress);

// The lines of a text that ends its lines with LF or CR LF (a last empty line is not counted).
std::vector<std::string> xbSplitLines(const char* text);

// The printed report: "--User Info--", the user part, two empty lines, "--Extended Info--", the details,
// one empty line and "--End Of Error Message--", each line ending with LF.
std::string xbExceptionPrintText(const std::string& userText, const std::string& detailsText);
// The mail's subject: the program's title followed by " -- Automated Error Message" (also the print
// job's name).
std::string xbExceptionMailSubject(const std::string& title);
// The mail's body: "--User Info--\n" user "\n\n--Extended Info--\n" details "\n--End Of Error Message--".
std::string xbExceptionMailBody(const std::string& userText, const std::string& detailsText);

// ---------------------------------------------------------------------------------------------------
// The dialog

// Shows an exception: a notification in a plain box captioned with the product's name (Corvane_Product),
// any other level in the report
// dialog, modally. A heading replaces the level's own. Never lets a ZdException of its own escape.
void ShowExceptionDlg(QWidget* owner, ZdException& e, const char* heading = nullptr);

class TBdlgException : public TForm {
public:
  TBdlgException(QWidget* owner, const char* heading, ZdException& e);

  TImage* imgAlarmLevelImage;
  TRichEdit* rteAlarmLevelInfo;
  TRichEdit* rteUserInfo;
  TRichEdit* rteExtendedInfo;
  TBevel* Bevel1;
  TButton* btnOK;
  TButton* btnPrint;
  TButton* btnEmail;
  TButton* btnMoreLess;

  void btnPrintClick();
  void btnEmailClick();
  void btnMoreLessClick();

  virtual void SetButtons(char level);
  virtual bool HasSupportAddress() const;
  virtual void UpdateButtons(char level);
  // Offers the report to the mail program, addressed to technical support.
  virtual void Email();
  virtual void ToggleDetails();
  virtual void Print();
  virtual void SetLevelIcon(char level);
  // Hides the details; raises when they are already hidden.
  virtual void Abridge();
  // Shows the details; raises when they are already shown.
  virtual void Amplify();
  virtual bool IsAmplified() const { return bAmplified; }

  // The whole text of the user part and of the details, lines separated by LF.
  std::string UserText() const;
  std::string ExtendedText() const;

private:
  bool bAmplified;
  ZdString sMoreCaption;
  ZdString sLessCaption;
  char cLevel;
};
