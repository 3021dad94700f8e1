// The code dialog of a serving-size format: which serving size of the foods database a response code
// stands for.
#pragma once

#include <cstdint>
#include <string>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"

class TformSizeCode : public TForm {
public:
  explicit TformSizeCode(QWidget* owner);

  TLabel* labCodedAs;
  TLabel* labResponseSize;
  TLabel* labUseData;
  TComboBox* comboSizeSet;
  TButton* pbOK;
  TButton* pbCancel;

  // Shows the response code and offers the database codes 0 .. servingSizes - 1, selected preselected
  // (-1: none).
  void EditSizeDefault(char code, int16_t servingSizes, int32_t selected);
  void LoadSizes(int32_t selected);
  // The selected entry's text, empty when none is selected.
  const char* GetDBSet();

  void pbOKClick();

private:
  int16_t servingSizes_ = 0;
  std::string result_;
};
