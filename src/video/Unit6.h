/*
 * Declares a QDialog that adds nothing but its constructor.
 */
#pragma once

#include <QDialog>

class TFvideo : public QDialog
{
    Q_OBJECT
public:
    explicit TFvideo(QWidget* parent = nullptr);
};
