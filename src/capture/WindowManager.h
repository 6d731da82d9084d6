#pragma once

#include "capture/MessageWindow.h"
#include "capture/Vfw.h"

#include <memory>

// The window manager's calls that the capture component relies on, over a
// table of handles to window objects. Everything runs on the user-interface
// thread.

// Puts the window in the table as a child of `parent` (0: none; an unknown
// parent refuses) and answers its handle, or 0 when refused. The table owns
// the window from then on.
HWND CreateWindowObject(std::shared_ptr<MessageWindow> window, HWND parent);

// The window object of a handle, or null for an unknown handle.
std::shared_ptr<MessageWindow> WindowFromHandle(HWND hWnd);

// Hands the message to the window's procedure and answers its answer; 0 for
// an unknown handle. The window stays alive until the call returns, even if
// it is destroyed meanwhile.
LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Destroys the window and, first, its children. Answers 0 for an unknown
// handle.
BOOL DestroyWindow(HWND hWnd);

// Moves and sizes the window (pixels, in its parent's client area); with
// SWP_SHOWWINDOW in uFlags it is shown too. The place in the sibling order is
// not kept: there is only one child per parent. Answers 0 for an unknown
// handle.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
