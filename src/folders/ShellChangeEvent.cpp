#include "folders/ShellChangeEvent.h"

#include <utility>

ShellChangeEvent::ShellChangeEvent(int message, std::uint32_t event, ItemIdList first, ItemIdList second)
    : QEvent(TypeOf(message))
    , event_(event)
    , first_(std::move(first))
    , second_(std::move(second))
{
}
