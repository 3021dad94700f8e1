#include "dbWindowHelpers.h"

#include <algorithm>
#include <string>

#include "TControls.h"
#include "TForm.h"
#include "ZdException.h"
#include "dbUtil.h"
#include "dbWorkingCopy.h"
#include "orvWindowServices.h"
#include "quHelp.h"

namespace ostrel {

void ShowFailure(ZdException& e, const char* label, const char* className) {
  e.AddCallpath(label, className, nullptr);
  ShowCaught(e);
}

void ShowCaught(const ZdException& e, const char* database) {
  // A failed save or merge says what failed, why, and that the file on disk is as it was; the call path
  // follows for whoever looks into it.
  if (const auto* save = dynamic_cast<const dbSaveFailure*>(&e)) {
    const std::string text = save->Explanation() + "\n\nDetails:\n" + e.GetCallpath();
    Application->MessageBox(text.c_str(), "Error:  Database Not Saved", orvButtons::OK, orvIcon::Error);
    return;
  }
  if (const auto* merge = dynamic_cast<const dbMergeFailure*>(&e)) {
    // The call path would name the merge's temporary files, which the person never saw: the explanation
    // names their folder and the database.
    const std::string text = merge->Explanation(database ? database : "");
    Application->MessageBox(text.c_str(), "Error:  Merge Failed", orvButtons::OK, orvIcon::Error);
    return;
  }
  orvShowFailure(e);
}

void ShowDialogHelp(QWidget* form, const char* topic, const char* className) {
  try {
    Corvane_Help(form, topic);
  } catch (ZdException& e) {
    ShowFailure(e, "pbHelpClick()", className);
  }
}

TLabel* WrappedLabel(const char* name, QWidget* parent, int left, int top, int width, const char* caption) {
  auto* label = new TLabel(name, parent, QRect(left, top, width, 16), caption);
  label->SetWordWrap(true);
  label->ensurePolished();
  label->resize(width, std::max(16, label->heightForWidth(width)));
  return label;
}

int Below(const QWidget* control, int gap) { return control->y() + control->height() + gap; }

}  // namespace ostrel
