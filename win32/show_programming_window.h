#pragma once

#include <windows.h>

#include <functional>

namespace ferrox {

// Shows the "Program decoder" window (panel/programming_window.h) for the
// locomotive at `address`, the panel's, and brings it to the front. The
// window is made on the first call, hidden beside the panel, which owns
// it: it is a modeless dialog that the panel's run serves, a closed one is
// only hidden, and it goes with the panel. Its event handling, over the
// line's programmer and the program's railway, lives until
// EndProgrammingWindow, so that a task's end still reaches it after the
// window was closed. On the panel's thread only.
void ShowProgrammingWindow(HWND panel, int address);

// Called before and after each of the window's events (a click, a choice,
// its closing, the answer to a later question): the line's CatchUp, and
// its timer set again once the event has called into the line.
void SetAroundProgrammingEvents(std::function<void()> before, std::function<void()> after);

// Ends the window's event handling once the panel has ended: the
// programmer's reports go nowhere from now on, and a question still to be
// asked is dropped.
void EndProgrammingWindow();

}  // namespace ferrox
