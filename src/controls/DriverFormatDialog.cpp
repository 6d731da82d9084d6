/*
 * Lists the frame sizes a capture driver offers and asks the driver to switch when the user
 * confirms. The constructor stores each size in its list item, and accept() reads it back from
 * there. The driver is held by reference and must outlive the dialog.
 */
#include "controls/DriverFormatDialog.h"

#include "capture/CaptureDriver.h"
#include "controls/DialogLook.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

DriverFormatDialog::DriverFormatDialog(CaptureDriver& driver, QWidget* parent)
    : QDialog(parent)
    , driver(driver)
{
    setWindowTitle(QStringLiteral("Format vidéo"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString(driver.Name()), this));
    layout->addWidget(new QLabel(QStringLiteral("Taille de l'image :"), this));
    Sizes = new QListWidget(this);
    const FrameSize current = driver.CurrentFrameSize();
    for (const FrameSize size : driver.FrameSizes()) {
        auto* item = new QListWidgetItem(QStringLiteral("%1 x %2").arg(size.width).arg(size.height), Sizes);
        // The size is kept as data beside the text, so accept() never has to parse "640 x 480".
        item->setData(Qt::UserRole, QSize(size.width, size.height));
        if (size == current)
            Sizes->setCurrentItem(item);
    }
    layout->addWidget(Sizes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DriverFormatDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DriverFormatDialog::reject);
    layout->addWidget(buttons);
}

// A refused size shows the driver's message and leaves the dialog open for another choice.
void DriverFormatDialog::accept()
{
    if (const QListWidgetItem* item = Sizes->currentItem()) {
        const QSize chosen = item->data(Qt::UserRole).toSize();
        std::string error;
        // The driver is called only for a real change; confirming the size in use, or having no
        // item selected, just closes the dialog.
        if (FrameSize { chosen.width(), chosen.height() } != driver.CurrentFrameSize()
            && !driver.SetFrameSize({ chosen.width(), chosen.height() }, error)) {
            QMessageBox::warning(this, DialogLook::Title(), QString::fromStdString(error));
            return;
        }
    }
    QDialog::accept();
}
