// The page layout dialog: the number of questionnaire pages, the side of the first page and the record
// column each page set starts at, edited in a scratch copy of the dictionary that the opener puts in place
// when the dialog reports a change.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "TGrids.h"
#include "TPickers.h"
#include "opPageSets.h"

class ZdException;
class ZdIniFile;

class TformPageManager : public TForm {
public:
  explicit TformPageManager(QWidget* owner);

  TLabel* Label1;
  TEdit* edtNumPages;
  TUpDown* UpDown1;
  TCheckBox* cbxFirstPageOnRight;
  // Columns "Pages" (labels), "Starting Column" (edited; read-only for a blank set), "Blank Pages".
  TtsGrid* tsgPageGrid;
  TButton* btnOk;
  TButton* btnCancel;

  // Starts an opening on the scratch dictionary (not owned): an old layout of facing pages is brought to
  // page sets there first. Showing loads the grid.
  void EditPageSection(ZdIniFile* qdd);
  // Read by the opener after OK: the scratch copy holds the new layout.
  bool Changed() const { return layout_.Changed(); }

  void FormShow();
  void edtNumPagesChange();
  void cbxFirstPageOnRightClick();
  void tsgPageGridCellEdit(int col, int row);
  void tsgPageGridClickCell(int col, int row);
  void btnOkClick();

private:
  // Shows the layout: the page field, the side and every row of the grid.
  void LoadGrid();
  void ShowError(ZdException& e, const char* handler);

  TPageLayout layout_;
  // The program itself is setting the controls: their change handlers stand still.
  bool showing_ = false;
};
