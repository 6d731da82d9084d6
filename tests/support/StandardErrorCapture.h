#pragma once

#include <string>

// What the process writes on standard error while the object lives (its file
// descriptor 2, so that C libraries writing there directly are caught too),
// kept instead of shown. Not for use from two threads at once.
class StandardErrorCapture {
public:
    // Throws std::runtime_error when standard error cannot be redirected.
    StandardErrorCapture();
    // Puts standard error back.
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far.
    std::string Text() const;

private:
    int saved = -1;
    int file = -1;
};
