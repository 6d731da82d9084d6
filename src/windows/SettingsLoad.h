#pragma once

// Copies torvelle.ini (in BaseFolder) into the fields of the FTP and photo
// dialogs, Form2 and Form3, through their ordinary setters, then applies the
// photo dialog's enabling; run by the main window's activation handler on each
// of its occasions. The file is read once (settings/StoredSettings.h). Without
// the file nothing changes and nothing is reported; a file over the size limit
// is not read, and a message box says so while the fields keep their values.
// A stored password that cannot be opened empties the password field and
// adds one journal line.
void LoadSettingsFile();
