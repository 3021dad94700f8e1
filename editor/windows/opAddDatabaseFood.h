// The database food search: the person types words of a food's name or its Food ID, the pick list's
// lines holding every word are listed, and the chosen line (or lines) become the selection. The food
// question wizard and its dialogs make one for each search and read GetSelection after OK.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "ZdString.h"

class TEditorContext;

class TformAddDbFood : public TForm {
public:
  // The caption given, or without one (null or empty) "Select Database Foods" with multiple selection and
  // "Select Database Food" without. The pick list searched is the one the context holds when the search
  // runs.
  TformAddDbFood(QWidget* owner, const TEditorContext& context, const char* caption, bool multiple);

  TLabel* Label1;
  TLabel* Label2;
  TEdit* ebSearchText;
  TLabel* Label3;
  TListBox* lbFoodSearch;
  TButton* pbAdd;
  TButton* pbCancel;
  TButton* pbHelp;

  // After OK: the current line (single selection), or the chosen lines joined by "~" (multiple).
  const ZdString& GetSelection() const { return selection_; }

  void FormShow();
  void FormActivate();
  void ebSearchTextChange();
  // Down moves into the matches and chooses one; Return with a single match adds it.
  void ebSearchTextKeyDown(int& key);
  // Lists the pick-list lines holding every word of text; a failure is shown in a box and leaves the list
  // empty.
  void SearchFoods(const char* text);
  void lbFoodSearchClick();
  void lbFoodSearchDblClick();
  void pbAddClick();

private:
  const TEditorContext& context_;
  ZdString selection_;
  // The first activation of a showing has listed every line; later ones (coming back from another window
  // or from a box) leave the list to what was typed.
  bool listed_ = false;
};
