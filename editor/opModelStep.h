// The step of the editor's windows that work a model without a window: the controls read into the model,
// the handler run and the model shown again.
#pragma once

#include <functional>

#include "TForm.h"
#include "ZdException.h"
#include "orvWindowServices.h"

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
