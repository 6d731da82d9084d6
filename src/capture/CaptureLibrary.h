#pragma once

#include "capture/MessageWindow.h"
#include "capture/Vfw.h"

#include <functional>
#include <memory>
#include <string>

// What capCreateCaptureWindowA is asked for.
struct CaptureWindowRequest {
    std::string windowName;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    HWND parent = 0;
    int id = 0;
};

// Makes the capture window object for a request, or null to refuse it.
using CaptureWindowMaker = std::function<std::shared_ptr<MessageWindow>(const CaptureWindowRequest&)>;

// Chooses what capCreateCaptureWindowA makes from now on: the program's entry
// installs a maker over the capture drivers chosen on its command line, a test
// its own window. Without one, capture windows run over the V4L2 devices of
// /dev.
void InstallCaptureWindowMaker(CaptureWindowMaker maker);

// Creates a capture window as a child of hwndParent, at x, y with the size
// given (pixels), and answers its handle; 0 when it cannot be created (an
// unknown parent, or the maker refuses). WS_VISIBLE in dwStyle shows it at once.
HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth, int nHeight,
    HWND hwndParent, int nID);
