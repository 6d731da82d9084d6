/*
 * Copies the dialogs' widgets into plain settings values, the opposite direction to
 * LoadSettingsFile. Nothing is cached, so an edit shows in the next call even if it was never
 * saved. Form2 and Form3 must exist.
 */
#include "windows/SettingsReaders.h"

#include "windows/FtpDialog.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

FtpSettings ReadFtpSettings()
{
    FtpSettings view;
    view.server = Form2->Eserveur->text();
    view.user = Form2->Eident->text();
    view.password = Form2->Epass->text();
    view.folder = Form2->Edossier->text();
    view.passive = Form2->Epassif->isChecked();
    view.tls = Form2->Etls->isChecked();
    view.fingerprint = Form2->Eempreinte->text();
    view.sftp = Form2->Esftp->isChecked();
    view.keyFile = Form2->Ecle->text();
    return view;
}

// Periods, maximum and thumbnail width are passed on as typed, so an empty or non-numeric text
// reaches the caller. Disabled fields are read too: networkFolder can hold a folder while
// storeToNetwork is false.
PhotoSettings ReadPhotoSettings()
{
    PhotoSettings view;
    view.period1Text = Form3->Eperiode1->text();
    view.period2Text = Form3->Eperiode2->text();
    view.maxImagesText = Form3->Emax->text();
    view.thumbnailWidthText = Form3->Evignettes->text();
    view.quality = Form3->TB->value();
    view.publishByFtp = Form3->Eftp->isChecked();
    view.copyToNetwork = Form3->Elan->isChecked();
    view.storeByFtp = Form3->EsFTP->isChecked();
    view.storeToNetwork = Form3->ESLan->isChecked();
    view.networkFolder = Form3->Edossier->text();
    view.motionMode = Form3->Emouv->isChecked();
    view.catchUp = Form3->Erattrapage->isChecked();
    return view;
}
