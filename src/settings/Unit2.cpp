/*
 * Builds a dialog with no content of its own, only handing QDialog its parent.
 */
#include "settings/Unit2.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
}
