/*
 * Builds the error texts from error numbers, leaving the system's wording to SystemDescription and
 * gai_strerror.
 */
#include "delivery/DeliveryErrors.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

std::string SocketErrorText(int errnum)
{
    return "Socket Error # " + std::to_string(errnum) + "\n" + SystemDescription(errnum);
}

std::string ResolverErrorText(int resolverCode)
{
    // EAI_SYSTEM means the real cause is in errno, so this must be called before anything else can
    // change errno.
    if (resolverCode == EAI_SYSTEM)
        return SocketErrorText(errno);
    std::string text = ::gai_strerror(resolverCode);
    // Ends the resolver's text with a full stop unless it has one or is empty.
    if (!text.empty() && text.back() != '.')
        text += '.';
    return "Socket Error # " + std::to_string(resolverCode) + "\n" + text;
}

std::string CannotOpenFileText(const std::string& path, int errnum)
{
    return "Cannot open file \"" + path + "\". " + SystemDescription(errnum);
}

std::string InputOutputErrorText(int errnum)
{
    // Numbers without a wording of their own keep their value in the text: 5 gives "I/O error 5".
    switch (errnum) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return "Invalid filename";
    case EACCES:
    case EPERM:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(errnum);
    }
}
