// Keys as the windows' handlers see them: the key codes of OnKeyDown (a letter is its capital's code, a
// digit its character's), the mouse buttons of OnMouseDown, and the OnKeyDown every control offers.
#pragma once

#include <functional>

class QKeyEvent;

namespace TKeys {
inline constexpr int Back = 8;
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Escape = 27;
inline constexpr int Space = 32;
inline constexpr int PageUp = 33;
inline constexpr int PageDown = 34;
inline constexpr int End = 35;
inline constexpr int Home = 36;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Insert = 45;
inline constexpr int Delete = 46;
inline constexpr int F1 = 112;  // F2 to F12 follow: F1 + 1 ... F1 + 11
}  // namespace TKeys

// The code of a pressed key, or 0 for a key that has none (a modifier alone, a key of another script).
int TKeyCode(const QKeyEvent& event);

enum class TMouseButton { Left, Right, Middle };

// A control's OnKeyDown: runs for each key pressed while the control (or a part of it, such as a grid's
// cell editor) has the focus, after the form's own OnKeyDown when the form previews keys. A handler that
// sets the key to 0 stops it: the control never sees it.
class TKeyControl {
public:
  virtual ~TKeyControl() = default;
  std::function<void(int& key)> OnKeyDown;
};
