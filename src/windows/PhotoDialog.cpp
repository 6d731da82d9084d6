/*
 * Lays out the photo dialog at fixed positions, fills it with the initial settings and only then
 * connects the rules that tie one field to another. The widgets themselves hold the settings, and
 * saving reads them back through ReadPhotoSettings, which goes by Form3 and not by this object.
 * The folder button works through Form4 and the shared ChosenFolder, the two webcam buttons
 * through Form1's CAM, so those windows must exist before a button is clicked.
 */
#include "windows/PhotoDialog.h"

#include "controls/DialogLook.h"
#include "settings/IniFile.h"
#include "settings/PeriodRule.h"
#include "settings/StoredSettings.h"
#include "windows/Application.h"
#include "windows/FolderChooser.h"
#include "windows/Journal.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsFile.h"
#include "windows/SettingsReaders.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>

namespace {
QLabel* MakeLabel(const QString& text, QWidget* parent, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top, width, 21);
    return label;
}

QLineEdit* MakeEdit(const QString& text, QWidget* parent, int left, int top, int width)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(left, top, width, 23);
    return edit;
}

QCheckBox* MakeTick(const QString& text, QWidget* parent, int left, int top, int width)
{
    auto* tick = new QCheckBox(text, parent);
    tick->setGeometry(left, top, width, 21);
    return tick;
}

QFrame* MakeLine(QWidget* parent, int left, int top, int width)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(left, top, width, 4);
    return line;
}

// Shared by the constructor and TBChange so that the label keeps one wording: a quality of 80
// reads "Qualité JPEG : 80".
const QString QualityCaption = QStringLiteral("Qualité JPEG : ");
} // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Photographies"));
    // These values stand until LoadSettingsFile replaces them, and they remain in force when there
    // is no settings file or it is refused.
    const PhotoSettings initial = InitialPhotoSettings();
    DialogLook::MakeFixedDialog(this, 336, 473);

    GroupBox2 = new QGroupBox(QStringLiteral("Image principale"), this);
    GroupBox2->setGeometry(8, 4, 320, 104);
    Label9 = MakeLabel(QStringLiteral("Détection mouvement "), GroupBox2, 10, 22, 130);
    Emouv = MakeTick(QString(), GroupBox2, 142, 22, 20);
    Label1 = MakeLabel(QStringLiteral("Envoyer 1 image toutes les "), GroupBox2, 10, 48, 160);
    Eperiode1 = MakeEdit(initial.period1Text, GroupBox2, 172, 47, 60);
    Label2 = MakeLabel(QStringLiteral("seconde(s)"), GroupBox2, 238, 48, 76);
    Eftp = MakeTick(QStringLiteral("par FTP"), GroupBox2, 10, 76, 130);
    Elan = MakeTick(QStringLiteral("Sur le réseau"), GroupBox2, 160, 76, 150);
    DialogLook::MakeBlueCaption(GroupBox2);

    GroupBox1 = new QGroupBox(QStringLiteral("Stockage"), this);
    GroupBox1->setGeometry(8, 112, 320, 236);
    Label3 = MakeLabel(QStringLiteral("Stocker 1 image toutes les "), GroupBox1, 10, 22, 160);
    Eperiode2 = MakeEdit(initial.period2Text, GroupBox1, 172, 21, 60);
    Label4 = MakeLabel(QStringLiteral("seconde(s)"), GroupBox1, 238, 22, 76);
    Label6 = MakeLabel(QStringLiteral("Largeur des vignettes"), GroupBox1, 10, 50, 160);
    Evignettes = MakeEdit(initial.thumbnailWidthText, GroupBox1, 172, 49, 60);
    Label7 = MakeLabel(QStringLiteral("pixels"), GroupBox1, 238, 50, 76);
    Label8 = MakeLabel(QStringLiteral("Nombre maximum d'images "), GroupBox1, 10, 78, 160);
    // Set after Eperiode2, whose change rule would otherwise compute it.
    Emax = MakeEdit(initial.maxImagesText, GroupBox1, 172, 77, 60);
    Label10 = MakeLabel(QStringLiteral("(24h)"), GroupBox1, 238, 78, 76);
    Label11 = MakeLabel(QStringLiteral("(0 = pas de limite)"), GroupBox1, 10, 98, 160);
    Bevel1 = MakeLine(GroupBox1, 8, 124, 304);
    EsFTP = MakeTick(QStringLiteral("Stockage FTP"), GroupBox1, 10, 134, 110);
    ESLan = MakeTick(QStringLiteral("Stockage réseau"), GroupBox1, 124, 134, 130);
    Bdossier = new QPushButton(GroupBox1);
    Bdossier->setGeometry(276, 130, 32, 28);
    Bdossier->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon));
    Bdossier->setToolTip(QStringLiteral("Dossier pour le stockage réseau"));
    // QDialog makes its push buttons auto-default, so without this Enter in an edit field could
    // press the button.
    Bdossier->setAutoDefault(false);
    Label12 = MakeLabel(QStringLiteral("Dossier pour le stockage réseau :"), GroupBox1, 10, 160, 300);
    Edossier = MakeEdit(QString(), GroupBox1, 10, 180, 300);
    Erattrapage
        = MakeTick(QStringLiteral("Rattrapage : renvoyer les images non reçues"), GroupBox1, 10, 208, 300);
    Erattrapage->setToolTip(QStringLiteral("Une image périodique qu'un serveur ou le dossier réseau n'a pas "
                                           "reçue est renvoyée dès qu'il fonctionne de nouveau."));
    Erattrapage->setChecked(initial.catchUp);
    DialogLook::MakeBlueCaption(GroupBox1);
    DialogLook::MakeBlueText(Edossier);
    // ESLan starts unticked and its rule is not connected yet, so the matching disabled state is
    // set by hand here.
    Bdossier->setEnabled(false);
    Edossier->setEnabled(false);

    Button3 = new QPushButton(QStringLiteral("FORMAT IMAGE"), this);
    Button3->setGeometry(8, 356, 156, 27);
    Button3->setAutoDefault(false);
    Button4 = new QPushButton(QStringLiteral("CONFIGURATION WEBCAM"), this);
    Button4->setGeometry(172, 356, 156, 27);
    Button4->setAutoDefault(false);

    Bevel2 = MakeLine(this, 8, 389, 320);
    Label5 = MakeLabel(QualityCaption + QString::number(initial.quality), this, 8, 394, 150);
    TB = new QSlider(Qt::Horizontal, this);
    TB->setGeometry(150, 392, 178, 26);
    // The range comes before the value: a new QSlider runs from 0 to 99 and would cut a quality of
    // 100 down to 99.
    TB->setRange(1, 100);
    TB->setValue(initial.quality);
    TB->setTickInterval(10);
    TB->setTickPosition(QSlider::TicksBelow);
    TB->setToolTip(QString::number(initial.quality));
    Label13 = MakeLabel(QStringLiteral("min"), this, 150, 416, 30);
    Label14 = MakeLabel(QStringLiteral("max"), this, 306, 416, 24);
    for (QLabel* small : { Label13, Label14 }) {
        QFont font = small->font();
        font.setPixelSize(9);
        small->setFont(font);
    }

    BitBtn1 = new QPushButton(QStringLiteral("Enregistrer et Fermer"), this);
    BitBtn1->setGeometry(76, 436, 185, 33);
    BitBtn1->setAutoDefault(false);
    DialogLook::MakeSaveButton(BitBtn1);

    // setTabOrder links two widgets at a time, so the chain has to be laid from front to back: i =
    // 1 links Emouv to Eperiode1, i = 2 links Eperiode1 to Eftp, and so on to BitBtn1. A field
    // added to the dialog needs its place in this array as well.
    QWidget* tabOrder[] = { Emouv, Eperiode1, Eftp, Elan, Eperiode2, Evignettes, Emax, EsFTP, ESLan, Bdossier,
        Edossier, Erattrapage, Button3, Button4, TB, BitBtn1 };
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Connected once the initial values stand: the rules run on every later change.
    connect(BitBtn1, &QPushButton::clicked, this, Application::Handler(this, &TForm3::BitBtn1Click));
    connect(Eperiode2, &QLineEdit::textChanged, this, Application::Handler(this, &TForm3::Eperiode2Change));
    connect(TB, &QSlider::valueChanged, this, Application::Handler(this, &TForm3::TBChange));
    // Unlike clicked, toggled also fires when the settings load calls setChecked, but only if the
    // tick really changes.
    connect(ESLan, &QCheckBox::toggled, this, Application::Handler(this, &TForm3::ESLanClick));
    connect(Emouv, &QCheckBox::toggled, this, Application::Handler(this, &TForm3::EmouvClick));
    connect(Bdossier, &QPushButton::clicked, this, Application::Handler(this, &TForm3::BdossierClick));
    connect(Button3, &QPushButton::clicked, this, Application::Handler(this, &TForm3::Button3Click));
    connect(Button4, &QPushButton::clicked, this, Application::Handler(this, &TForm3::Button4Click));
}

// Runs at each showing and not just the first, so a position the user dragged the dialog to is not
// kept for the next time.
void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogLook::CentreOnScreen(this);
}

// Saves the fields as they stand at the click. The journal line and the closing come after the
// write, so if the write throws, neither happens: the journal reports no save, and the dialog
// stays open with its values.
void TForm3::BitBtn1Click()
{
    // One replacement of the file: a failure leaves it as it was.
    IniFile(SettingsFilePath())
        .WriteSection(QStringLiteral("PHOTO"), PhotoSectionEntries(ReadPhotoSettings()));
    AppendJournalLine(QStringLiteral("Paramètres photo enregistrés."));
    close();
}

// Replaces whatever Emax holds, a maximum typed by the user included. A maximum of one's own
// therefore has to be entered after the period, and code that sets both fields must set Emax last.
void TForm3::Eperiode2Change()
{
    Emax->setText(MaxImagesForPeriod(Eperiode2->text()));
}

void TForm3::TBChange()
{
    const QString position = QString::number(TB->value());
    TB->setToolTip(position);
    Label5->setText(QualityCaption + position);
}

// Takes both states from the tick instead of flipping them, so an extra call does no harm;
// LoadSettingsFile relies on this. Unticking greys the folder out but keeps its text, which is
// still read and saved.
void TForm3::ESLanClick()
{
    Bdossier->setEnabled(ESLan->isChecked());
    Edossier->setEnabled(ESLan->isChecked());
}

// Only the enabling changes: the period keeps its text in motion mode and is there again when the
// tick is cleared.
void TForm3::EmouvClick()
{
    Eperiode1->setEnabled(!Emouv->isChecked());
}

// ChosenFolder carries the choice back from the folder chooser, as the result of exec is not
// looked at. It is cleared first so that a folder left from an earlier choice can't pass for a new
// one; if it is still empty afterwards, nothing was chosen and Edossier keeps its text.
void TForm3::BdossierClick()
{
    ChosenFolder.clear();
    Form4->exec();
    if (!ChosenFolder.isEmpty())
        Edossier->setText(ChosenFolder);
}

// The capture component handles the whole exchange with the driver; nothing comes back into this
// dialog's fields.
void TForm3::Button3Click()
{
    Form1->CAM->ShowFormatDialog();
}

void TForm3::Button4Click()
{
    Form1->CAM->ShowSourceDialog();
}
