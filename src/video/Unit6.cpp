/*
 * A dialog whose constructor only hands its parent to QDialog.
 */
#include "video/Unit6.h"

TFvideo::TFvideo(QWidget* parent) : QDialog(parent)
{
}
