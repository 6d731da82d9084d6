#pragma once

#include "capture/Vfw.h"

#include <memory>

class CaptureDisplay;
class CaptureSource;

// A window object of the window table (WindowManager.h): it answers the
// messages sent to its handle and follows the moves the table passes on.
// The table owns every window in it; DestroyWindow removes it.
class MessageWindow : public std::enable_shared_from_this<MessageWindow> {
public:
    MessageWindow() = default;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    virtual ~MessageWindow();

    // The handle the table gave the window; 0 until it is in the table.
    HWND Handle() const { return handle; }
    // The handle of the parent window; 0 for a top-level window.
    HWND Parent() const { return parent; }

    // Answers one message as the window's procedure does; an unknown message
    // answers 0.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // Moves and sizes the window, in pixels of its parent's client area;
    // `show` makes it visible.
    virtual void SetBounds(int x, int y, int width, int height, bool show);

    // Told when a child window has just joined the table, and just before a
    // child leaves it.
    virtual void ChildCreated(MessageWindow& child);
    virtual void ChildDestroying(MessageWindow& child);

    // Told when the table has removed the window, before its last owner
    // lets it go: a window stops its work here.
    virtual void Destroyed();

    // A capture window's seams: to its camera (for the capture run) and to
    // what it shows (for a view); null for any other window.
    virtual CaptureSource* Source();
    virtual CaptureDisplay* Display();

private:
    friend class WindowTable;
    HWND handle = 0;
    HWND parent = 0;
};
