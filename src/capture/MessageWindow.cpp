#include "capture/MessageWindow.h"

MessageWindow::~MessageWindow() = default;

void MessageWindow::SetBounds(int, int, int, int, bool) { }

void MessageWindow::ChildCreated(MessageWindow&) { }

void MessageWindow::ChildDestroying(MessageWindow&) { }

void MessageWindow::Destroyed() { }

CaptureSource* MessageWindow::Source()
{
    return nullptr;
}
