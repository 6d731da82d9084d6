#pragma once

#include "run/PublishingHost.h"

#include <QString>
#include <functional>

// A publishing host of fixed settings for the probes and benchmarks that run
// the snapshot cycle without a run core: its journal lines go to `journal`
// when set, and nothing waits to be shown.
struct FixedPublishingHost final : PublishingHost {
    PhotoSettings photo;
    FtpSettings ftp;
    QString folder;
    std::function<void(const QString&)> journal;

    PhotoSettings PhotoSettingsNow() override { return photo; }
    FtpSettings FtpSettingsNow() override { return ftp; }
    QString ProgramFolder() override { return folder; }
    void AppendJournal(const QString& line, JournalLineKind) override
    {
        if (journal)
            journal(line);
    }
    void ShowWaiting(int) override { }
};
