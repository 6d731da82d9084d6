#pragma once

#include "platform/Exception.h"

// The failure of an upload in active mode that passive mode may mend: the server
// refused PORT (500 or 501) or could not open the data connection (425 on STOR), or
// its data connection did not come in time. The control connection is closed when it
// is thrown. The text is the one the user would see for that failure.
class ActiveModeRefused : public Exception {
public:
    using Exception::Exception;
};
