#pragma once

#include <QString>

class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The look shared by the program's small dialogs: fixed size with a close
// box only, an 11-pixel sans-serif font, blue group captions, the bold green
// "Enregistrer et Fermer", and the application's title on every message box.
namespace DialogLook {
// "TORVELLE": the main window's caption and every message box's title.
QString Title();
void MakeFixedDialog(QDialog* dialog, int clientWidth, int clientHeight);
void CentreOnScreen(QWidget* window);
void MakeBlueCaption(QGroupBox* group);
void MakeBlueText(QWidget* widget);
void MakeSaveButton(QPushButton* button);
} // namespace DialogLook
