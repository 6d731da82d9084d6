/*
 * Keeps window objects in one map under integer handles and routes the window calls through it. A
 * parent hears of a child only while that child is in the table: just after it is entered and just
 * before it is erased. Removal runs depth first, so a window's children are gone before its own
 * parent is told about it.
 */
#include "capture/WindowManager.h"

#include <map>
#include <vector>

// The table of window handles. A plain module state like the platform's own
// handle table: one per process, touched only on the user-interface thread.
class WindowTable {
public:
    static HWND Add(std::shared_ptr<MessageWindow> window, HWND parent)
    {
        // A window whose handle is already set is refused, so one object cannot stand in the table
        // under two handles.
        if (!window || window->handle != 0)
            return 0;
        if (parent != 0 && windows.find(parent) == windows.end())
            return 0;
        // The counter only moves forward, so the handle of a destroyed window stays unknown
        // instead of finding a later one.
        const HWND handle = nextHandle++;
        window->handle = handle;
        window->parent = parent;
        windows.emplace(handle, window);
        if (parent != 0)
            windows.at(parent)->ChildCreated(*window);
        return handle;
    }

    static std::shared_ptr<MessageWindow> Find(HWND handle)
    {
        const auto found = windows.find(handle);
        return found == windows.end() ? nullptr : found->second;
    }

    static bool Remove(HWND handle)
    {
        const std::shared_ptr<MessageWindow> window = Find(handle);
        if (!window)
            return false;
        // The children are collected first because each nested Remove erases from the map, which
        // would invalidate the iterator of a loop still running over it.
        std::vector<HWND> children;
        for (const auto& [childHandle, child] : windows) {
            if (child->parent == handle)
                children.push_back(childHandle);
        }
        for (const HWND child : children)
            Remove(child);
        if (const std::shared_ptr<MessageWindow> parent = Find(window->parent))
            parent->ChildDestroying(*window);
        // The local shared pointer keeps the object alive past the erase, so Destroyed runs on a
        // window that can no longer be found.
        windows.erase(handle);
        window->Destroyed();
        return true;
    }

private:
    // Handles start above the small numbers so that a stray count or index is
    // never taken for a window.
    static inline HWND nextHandle = 0x1000;
    static inline std::map<HWND, std::shared_ptr<MessageWindow>> windows;
};

HWND CreateWindowObject(std::shared_ptr<MessageWindow> window, HWND parent)
{
    return WindowTable::Add(std::move(window), parent);
}

std::shared_ptr<MessageWindow> WindowFromHandle(HWND hWnd)
{
    return WindowTable::Find(hWnd);
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const std::shared_ptr<MessageWindow> window = WindowTable::Find(hWnd);
    if (!window)
        return 0;
    return window->WindowProc(msg, wParam, lParam);
}

BOOL DestroyWindow(HWND hWnd)
{
    return WindowTable::Remove(hWnd) ? 1 : 0;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags)
{
    const std::shared_ptr<MessageWindow> window = WindowTable::Find(hWnd);
    if (!window)
        return 0;
    window->SetBounds(X, Y, cx, cy, (uFlags & SWP_SHOWWINDOW) != 0);
    return 1;
}
