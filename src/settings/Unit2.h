/*
 * Declares a plain QDialog subclass; Q_OBJECT means moc must process this header.
 */
#pragma once

#include <QDialog>

class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};
