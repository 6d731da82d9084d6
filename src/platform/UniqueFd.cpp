/*
 * Hands one descriptor between owners: release empties the source before reset closes the old
 * descriptor and stores the new.
 */
#include "platform/UniqueFd.h"

#include <unistd.h>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd)
{
    if (owned >= 0)
        ::close(owned);
    owned = fd;
}

int UniqueFd::release()
{
    const int fd = owned;
    owned = -1;
    return fd;
}
