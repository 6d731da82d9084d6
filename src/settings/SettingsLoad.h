#pragma once

// Copies torvelle.ini (in BaseFolder) into the fields of the FTP and photo
// dialogs, Form2 and Form3, and enables them; run by the main window's
// activation handler on each of its occasions.
void LoadSettingsFile();
