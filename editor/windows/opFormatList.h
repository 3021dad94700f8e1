// The format list: the frequency formats or the serving-size formats of a scratch copy of the dictionary,
// with Add, Edit and Delete. Add and Edit open the format dialog on a second scratch copy, which replaces
// the list's copy only on the dialog's OK.
#pragma once

#include <cstdint>
#include <vector>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opFreqFormat.h"

class ZdIniFile;
class TformFreqFormat;
class TformSizeFormat;

class TformFormatList : public TForm {
public:
  explicit TformFormatList(QWidget* owner);

  TLabel* labText;
  TListView* lvFormat;
  TButton* pbAdd;
  TButton* pbEdit;
  TButton* pbDelete;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;
  // The format dialogs the list opens.
  TformFreqFormat* formFreqFormat;
  TformSizeFormat* formSizeFormat;

  // The dictionary to edit (the caller's scratch copy, which it drops on Cancel), the mode, and the foods
  // database's number of serving sizes for the serving-size format dialog.
  void EditFormats(ZdIniFile* qdd, bool frequency, int16_t servingSizes);
  void LoadFormats();
  bool IsFormatUsed(int index);
  void SetText();

  void lvFormatClick();
  void pbAddClick();
  void pbEditClick();
  void pbDeleteClick();
  void pbHelpClick();

  bool IsFrequency() const { return frequency_; }

private:
  opFormatKind Kind() const { return frequency_ ? opFormatKind::Frequency : opFormatKind::ServingSize; }
  int SelectedRow() const;

  ZdIniFile* qdd_ = nullptr;
  bool frequency_ = true;
  int16_t servingSizes_ = 0;
};
