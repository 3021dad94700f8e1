// What the database editor's windows share: the failure box of a handler, a dialog's Help, and placing
// explanatory text that wraps to its width whatever the desktop's font.
#pragma once

#include <QRect>

class QWidget;
class TLabel;
class ZdException;

namespace ostrel {

// A handler's failure: its line added to the call path, then ShowCaught's box.
void ShowFailure(ZdException& e, const char* label, const char* className);
// The box of a failure: a save or a merge that could not write its file says what failed, why, and that
// the database is as it was (a save's call path follows); any other failure shows the call path as text
// and the message as caption. database: the database's file as the person knows it, named by a merge's
// box (the merge itself only knows the working copy).
void ShowCaught(const ZdException& e, const char* database = nullptr);

// A dialog's Help button (and F1): opens the topic; a failure shows the box with the "pbHelpClick()" line.
void ShowDialogHelp(QWidget* form, const char* topic, const char* className);

// A label whose text wraps within width, placed at (left, top) as high as its text needs; returns the
// label. The caller goes on below it (label->geometry().bottom()).
TLabel* WrappedLabel(const char* name, QWidget* parent, int left, int top, int width, const char* caption);

// The lowest point of a control, for placing the next one below it.
int Below(const QWidget* control, int gap);

}  // namespace ostrel
