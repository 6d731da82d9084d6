#pragma once

#include <QString>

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

// Creates the six windows in the program's order, the main window first (its
// creation connects the camera); none is shown.
void CreateProgramWindows();

// Destroys them in the reverse order and clears the references.
void DestroyProgramWindows();
