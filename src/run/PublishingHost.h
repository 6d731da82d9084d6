#pragma once

#include "settings/SettingsViews.h"

#include <QString>

// Information: a step of a run or of the settings. Alert: something an
// unattended program's operator must hear of (the webcam lost, found again).
enum class JournalLineKind { Information, Alert };

// What publishing asks of whoever runs it (RunHost.h is one), at the moment of
// use, so that a setting edited in a dialog is in force at once, saved or not.
class PublishingHost {
public:
    // The settings as they stand now.
    virtual PhotoSettings PhotoSettingsNow() = 0;
    virtual FtpSettings FtpSettingsNow() = 0;
    // The program's folder: an exact path text (settings/PathText.h) ending
    // in "/". The working picture files are named without a folder, in the
    // current directory, which is this folder.
    virtual QString ProgramFolder() = 0;
    // One line appended at the end of the journal.
    virtual void AppendJournal(const QString& line, JournalLineKind kind) = 0;
    // How many numbered pairs wait in the outbox for a destination that did
    // not receive them (0: none), told at each change.
    virtual void ShowWaiting(int pairs) = 0;

protected:
    ~PublishingHost() = default;
};
