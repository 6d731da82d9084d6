#pragma once

#include <QString>
#include <functional>

// Where the program works when it is started from the desktop menu. From a
// shell the current folder is the working folder, as always; the menu's
// current folder is usually the home folder, full of the user's own files, so
// the menu entry asks for a folder of the program's own with --own-folder.

// Whether the command line asks for it.
bool OwnFolderRequested(int argc, char* argv[]);

// That folder: "Torvelle" in the user's pictures folder (XDG_PICTURES_DIR of
// user-dirs.dirs) when that folder exists and is not the home folder itself,
// ~/Torvelle otherwise.
QString OwnFolderPath();

// The help page installed with the program: torvelle/index.htm in the data
// folder that lies dataFromProgram away from the program's own folder (so
// that a tree installed under any prefix, or unpacked anywhere, finds its
// own), else torvelle/index.htm in the XDG data folders. Empty when there is
// none. Needs the application object.
QString InstalledHelpPage(const QString& dataFromProgram);

// Call once the application object exists and before the windows, which take
// the current folder as their working folder: creates the folder when it is
// missing, copies the installed help page into it when the page is missing
// there or differs (so it follows an upgrade), and makes the folder the
// current directory. False, with the reason given to showMessage (a box, or
// standard error headless), when the folder cannot be created or entered; a
// help page that cannot be found or copied is only noted on standard error, as
// a missing page is otherwise not reported.
bool EnterOwnFolder(const QString& dataFromProgram, const std::function<void(const QString&)>& showMessage);

// The process's current directory, the working folder, ending in "/".
QString CurrentFolder();
