#pragma once

#include "folders/ItemIdList.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

// One change notification as a receiver got it.
struct ReceivedChange {
    std::uint32_t event = 0;
    QByteArray path;
    QByteArray newPath;
    friend bool operator==(const ReceivedChange&, const ReceivedChange&) = default;
};
// For test failure messages.
void PrintTo(const ReceivedChange& change, std::ostream* out);

// Collects the change notifications posted to it with one message number.
class ChangeCollector : public QObject {
public:
    explicit ChangeCollector(int message);
    bool event(QEvent* event) override;

    std::vector<ReceivedChange> changes;

private:
    int message;
};

// Runs body in a child process that the file permissions bind: as root it
// becomes the user and group "nobody" (65534) first. Answers the child's exit
// status (0 to 255), or -1 when it could not be made or did not exit.
int RunUnprivileged(const std::function<int()>& body);

// Writes text to path (tests' fixtures).
void WriteFile(const QByteArray& path, const QByteArray& text);
