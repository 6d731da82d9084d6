#pragma once

#include <string>

// The reason of the oldest error on OpenSSL's error queue for this thread ("wrong
// version number"), or what when the queue is empty. The queue is emptied.
std::string TakeTlsErrorReason(const std::string& what);
