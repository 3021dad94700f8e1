// The boxes the editor's format dialogs show: a refusal of a check, and the convention's error box (the
// call path as text, the message as caption).
#pragma once

#include "TForm.h"
#include "ZdException.h"
#include "opGenFormat.h"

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
