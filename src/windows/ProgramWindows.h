#pragma once

#include <QString>
#include <memory>

class ShellNamespace;
// The program-wide references: each window exists once, from start-up to the
// end of the process, and the windows reach each other through these.
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TFvideo;

extern TForm1* Form1;
extern TForm2* Form2;
extern TForm3* Form3;
extern TForm4* Form4;
extern TForm5* Form5;
extern TFvideo* Fvideo;

// The process's current directory at start-up, always ending in "/"; set once
// by the main window's creation.
extern QString BaseFolder;

// Owns the six windows: its construction creates them in the program's order,
// the main window first (its creation connects the camera), none shown, and
// sets the references above; its destruction destroys them in the reverse
// order and clears the references. One exists at a time: the entry holds one
// for the life of the process, a test or benchmark for as long as it needs
// the windows.
class ProgramWindows {
public:
    // The folder chooser shows the Linux file system.
    ProgramWindows();
    // The folder chooser shows shell (a test's own namespace).
    explicit ProgramWindows(std::shared_ptr<ShellNamespace> shell);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};
