// The move command's dialog: the column in front of which the selected block of variables goes, or the
// end of the record. OK checks the column against the editor's dictionary.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"

class TEditorContext;

class TformMoveVariable : public TForm {
  Q_OBJECT
public:
  // For the block first .. last of the editor's dictionary: the given column is chosen, its field has the
  // focus.
  TformMoveVariable(QWidget* owner, TEditorContext& context, int16_t last, int16_t first);

  TEdit* ebNewStart;
  TRadioButton* rbMoveGiven;
  TRadioButton* rbMoveEOL;
  TButton* pbOK;
  TButton* pbCancel;

  // The column the block goes in front of, once OK was accepted.
  int16_t GetNewStart() const { return newStart_; }

  void pbOKClick();
  bool CheckLocation();
  void ValidInt(char& key);

private:
  TEditorContext& context_;
  int16_t newStart_ = 0;
  int16_t first_;
  int16_t last_;
};
