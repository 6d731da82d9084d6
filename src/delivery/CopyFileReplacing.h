#pragma once

#include <string>

// Copies the file source to folder + name, replacing a file of that name: the
// bytes go to a hidden temporary file in that folder
// (".<name>.torvelle-<pid>-<n>.tmp", mode 0666 less the umask), which is then
// renamed over the target, so that nobody ever finds half a picture under the
// name (a web server reading the folder, the video compilation, a full disk).
// folder is empty or ends with "/". Answers 0, or the errno of the step that
// failed; the temporary file is then removed and the target left as it was.
int CopyFileReplacing(const std::string& source, const std::string& folder, const std::string& name);

// "Cannot copy file "<source>" to "<target>". <description>"
std::string CopyFailedText(const std::string& source, const std::string& target, int errnum);
