#include "windows/VideoWindow.h"

TFvideo::TFvideo(QWidget* parent)
    : QDialog(parent)
{
}
