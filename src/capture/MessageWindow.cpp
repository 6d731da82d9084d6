/*
 * Supplies do-nothing defaults for a window object's notices and null for both seams, so a
 * subclass overrides only what it needs.
 */
#include "capture/MessageWindow.h"

#include "capture/CaptureDisplay.h"
#include "capture/CaptureSource.h"

MessageWindow::~MessageWindow() = default;

void MessageWindow::SetBounds(int, int, int, int, bool) { }

void MessageWindow::ChildCreated(MessageWindow&) { }

void MessageWindow::ChildDestroying(MessageWindow&) { }

void MessageWindow::Destroyed() { }

CaptureSource* MessageWindow::Source()
{
    return nullptr;
}

CaptureDisplay* MessageWindow::Display()
{
    return nullptr;
}
