/*
 * The constructor only passes its parent on to QDialog.
 */
#include "app/Unit5.h"

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
}
