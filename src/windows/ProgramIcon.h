#pragma once

#include <QIcon>

// The program's icon (dist/torvelle.svg, built into the program as a
// resource), drawn at the sizes window systems ask for, from 16 to 256
// pixels. Needs the application object.
QIcon ProgramIcon();
