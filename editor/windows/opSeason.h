// The seasons dialog: the season formats of the editor's dictionary with their proportions, edited in a
// list (Add, Edit, Delete) and written back on OK. It works on the dictionary itself, not on a copy.
#pragma once

#include <cstdint>
#include <vector>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opSeasonFormats.h"

class TEditorContext;
class ZdException;

class TformSeason : public TForm {
public:
  TformSeason(QWidget* owner, TEditorContext& context);

  TLabel* Label1;
  // A row per season: caption the description, sub-item 0 the proportion, sub-item 1 (not shown) the
  // season's number as loaded, "-1" for a season added in this opening.
  TListView* listSeason;
  TButton* pbAdd;
  TButton* pbEdit;
  TButton* pbDelete;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  // Whether the list was changed in this opening (the single-season dialog sets it).
  bool Changed() const { return changed_ != 0; }
  void SetChanged() { changed_ = 1; }
  // The dictionary the dialog edits (the editor's own).
  ZdIniFile* Dictionary() const;
  // The list's rows, and one row appended.
  std::vector<TSeasonRow> Rows() const;
  void AddRow(const char* description, const char* proportion, int32_t number);

  void FormActivate();
  void pbAddClick();
  void pbEditClick();
  void pbDeleteClick();
  void pbOKClick();
  void pbHelpClick();
  void listSeasonClick() {}

private:
  void ShowSingleSeason();
  void ShowError(ZdException& e, const char* handler);

  TEditorContext& context_;
  uint8_t changed_ = 0;
};
