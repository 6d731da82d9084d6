/*
 * Passes the parent to QDialog; a non-null parent deletes the dialog with itself.
 */
#include "settings/Unit3.h"

TForm3::TForm3(QWidget* parent) : QDialog(parent)
{
}
