// The step of the editor's windows that work a model without a window: the controls read into the model,
// the handler run and the model shown again.
#pragma once

#include <functional>

#include "TForm.h"
#include "ZdException.h"
#include "orvWindowServices.h"

// Sets a window's showing flag while the window fills its controls, so that the handlers the filling sets
// off do nothing, and puts it back as it was however the filling ends.
class opShowing {
public:
  explicit opShowing(bool& showing) : showing_(showing), was_(showing) { showing_ = true; }
  ~opShowing() { showing_ = was_; }
  opShowing(const opShowing&) = delete;
  opShowing& operator=(const opShowing&) = delete;

private:
  bool& showing_;
  const bool was_;
};

// Nothing while the window itself fills its controls (showing); a failure of the handler is shown in a box
// and the model is shown all the same.
template <class Window>
void opModelStep(Window& window, bool showing, const std::function<void()>& body) {
  if (showing)
    return;
  try {
    window.ReadControls();
    body();
  } catch (ZdException& e) {
    Application->MessageBox(e.GetCallpath(), e.GetErrorMessage(), orvButtons::OK, orvIcon::Error);
  }
  window.ShowModel();
}
