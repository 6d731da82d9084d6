#pragma once

#include "folders/ItemIdList.h"

#include <QEvent>
#include <cstdint>

// A change notification as a namespace posts it to a registered receiver,
// on the user-interface thread: the event (SHCNE_...) and its two absolute
// identifiers (the item concerned; for a rename, the new name second). The
// event's type is QEvent::User plus the message number given at
// registration.
class ShellChangeEvent : public QEvent {
public:
    ShellChangeEvent(int message, std::uint32_t event, ItemIdList first, ItemIdList second);

    // The event type a registration with that message number receives.
    static QEvent::Type TypeOf(int message) { return QEvent::Type(QEvent::User + message); }

    std::uint32_t Event() const { return event; }
    ItemIdList& First() { return first; }
    ItemIdList& Second() { return second; }

private:
    std::uint32_t event;
    ItemIdList first;
    ItemIdList second;
};
