// The boxes the editor's format dialogs show: a refusal of a check, and the convention's error box (the
// call path as text, the message as caption); and their Help button's topic.
#pragma once

#include "TForm.h"
#include "ZdException.h"
#include "opGenFormat.h"
#include "quHelp.h"

inline void opShowRefusal(const opRefusal& refusal) {
  Application->MessageBox(refusal.text.GetCString(), refusal.caption.GetCString(), orvButtons::OK, orvIcon::Error);
}

inline void opShowRefusal(const char* text, const char* caption = "Error") {
  Application->MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
}

// Adds the handler's call-path line and shows the error box.
inline void opShowErrorBox(ZdException& e, const char* handler, const char* className) {
  e.AddCallpath(handler, className, nullptr);
  Application->MessageBox(e.GetCallpath(), e.GetErrorMessage(), orvButtons::OK, orvIcon::Error);
}

// A dialog's Help: opens the topic; a failure shows the error box with the handler's call-path line.
inline void opShowHelp(QWidget* form, const char* topic, const char* handler, const char* className) {
  try {
    Corvane_Help(form, topic);
  } catch (ZdException& e) {
    opShowErrorBox(e, handler, className);
  }
}
