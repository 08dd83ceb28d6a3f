/*
 * Plain value types the shell hands to the program's handlers: stages of the run loop with their
 * exit code, window events a handler may veto, and pointer events on the tray icon.
 */
#pragma once
// Events the shell hands to the program's handlers.

#include <string>

namespace shell {

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;  // for ExitRequested and Exit
};

enum class WindowEventKind { CloseRequested, Shown, Hidden, Focused, Other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  // Starts false for each event; a handler sets it through prevent_close, and nothing here clears
  // it again.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

}  // namespace shell
