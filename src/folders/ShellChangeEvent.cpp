/*
 * Fixes the event's type from the message number and takes both identifiers over.
 */
#include "folders/ShellChangeEvent.h"

#include <utility>

ShellChangeEvent::ShellChangeEvent(int message, std::uint32_t event, ItemIdList first, ItemIdList second)
    : QEvent(TypeOf(message))
    , event(event)
    , first(std::move(first))
    , second(std::move(second))
{
}
