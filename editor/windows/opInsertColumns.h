// The Insert Columns command's dialog: how many empty columns to insert and where (at a column or at the
// end of the record); OK inserts them into the editor's dictionary as an Empty Field and reloads the list.
#pragma once

#include "TControls.h"
#include "TForm.h"

class opEditorHost;

class TformInsertColumns : public TForm {
  Q_OBJECT
public:
  TformInsertColumns(QWidget* owner, opEditorHost& host);

  TMemo* memoInstructions;
  TGroupBox* GroupBox1;
  TLabel* Label4;
  TEdit* ebNumColumns;
  TRadioButton* rbAddToEnd;
  TRadioButton* rbInsertBefore;
  TEdit* ebInsertPos;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  void FormShow();
  void ResetControls();
  void pbOkClick();
  // Inserts the columns the dialog shows; false after a box said why not.
  bool MakeChanges();
  void ebInsertPosKeyPress(char& key);
  void ebInsertPosMouseDown();
  void ValidInt(char& key);
  void pbHelpClick();

private:
  void ShowError(class ZdException& e, const char* handler);

  opEditorHost& host_;
};
