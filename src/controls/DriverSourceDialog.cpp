/*
 * Builds a form from the settings a capture driver reports and sends each change straight to the
 * driver. Build() makes one row per control inside the settings widget, and the row's signal calls
 * Apply() with the control's identifier and new value. The form is made again after a reset to
 * defaults, so that it shows what the device then reports. The driver is held by reference and
 * must outlive the dialog.
 */
#include "controls/DriverSourceDialog.h"

#include "capture/CaptureDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

DriverSourceDialog::DriverSourceDialog(CaptureDriver& driver, QWidget* parent)
    : QDialog(parent)
    , driver(driver)
{
    setWindowTitle(QStringLiteral("Source vidéo"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString(driver.Name()), this));
    settings = new QWidget(this);
    layout->addWidget(settings);
    Problem = new QLabel(this);
    Problem->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    layout->addWidget(Problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fermer"));
    QPushButton* defaults
        = buttons->addButton(QStringLiteral("Valeurs par défaut"), QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &DriverSourceDialog::reject);
    connect(defaults, &QPushButton::clicked, this, [this] {
        for (const DriverControl& control : this->driver.Controls())
            Apply(control.id, control.defaultValue);
        // This button lies outside the settings widget, so Build() does not delete it in the
        // middle of its own click.
        Build();
    });
    layout->addWidget(buttons);
    Build();
}

void DriverSourceDialog::Apply(std::uint32_t id, std::int32_t value)
{
    std::string error;
    // A success clears the message left by an earlier refusal.
    Problem->setText(driver.SetControl(id, value, error) ? QString() : QString::fromStdString(error));
}

void DriverSourceDialog::Build()
{
    // The controls are rebuilt from the device, which may have adjusted
    // values (a default that switches an automatic mode back on...).
    qDeleteAll(settings->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // A widget holds one layout at a time, so the old one must go before the new form is
    // installed.
    delete settings->layout();
    auto* form = new QFormLayout(settings);
    for (const DriverControl& control : driver.Controls()) {
        const QString name = QString::fromStdString(control.name);
        const std::uint32_t id = control.id;
        switch (control.kind) {
        case DriverControl::Kind::Boolean: {
            auto* box = new QCheckBox(settings);
            // Set before the connection, so that showing the device's value does not send it back;
            // the list and the slider below are filled in the same order.
            box->setChecked(control.value != 0);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { Apply(id, on ? 1 : 0); });
            form->addRow(name, box);
            break;
        }
        case DriverControl::Kind::Menu: {
            auto* list = new QComboBox(settings);
            for (const auto& [value, label] : control.menu) {
                list->addItem(QString::fromStdString(label), value);
                // The list selects its first entry by itself; the entry just added takes over when
                // it holds the device's value.
                if (value == control.value)
                    list->setCurrentIndex(list->count() - 1);
            }
            // activated comes only from the user's choice, not from setCurrentIndex. The menu's
            // own value is sent, not the row: entries with values 1 and 3 send 3 for row 1.
            connect(list, &QComboBox::activated, this,
                [this, id, list](int index) { Apply(id, list->itemData(index).toInt()); });
            form->addRow(name, list);
            break;
        }
        case DriverControl::Kind::Integer: {
            auto* line = new QWidget(settings);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal, line);
            // The range comes before the value, since a slider clamps to its current range: a
            // value of 128 would become 99 under the default 0 to 99.
            slider->setRange(control.minimum, control.maximum);
            slider->setSingleStep(control.step);
            slider->setPageStep(control.step);
            slider->setValue(control.value);
            auto* shown = new QLabel(QString::number(control.value), line);
            shown->setMinimumWidth(40);
            row->addWidget(slider);
            row->addWidget(shown);
            // Sent for every step of a drag, so the device follows the slider while it moves.
            connect(slider, &QSlider::valueChanged, this, [this, id, shown](int value) {
                shown->setText(QString::number(value));
                Apply(id, value);
            });
            form->addRow(name, line);
            break;
        }
        }
    }
}
