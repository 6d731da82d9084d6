#pragma once

#include <functional>
#include <string>

// The one way the program replaces a file: the new content goes to a hidden
// temporary file beside the target (".<name>.torvelle-<pid>-<n>.tmp", mode
// 0666 less the umask), which is then renamed over the target. A reader of the
// folder (a web server, the video compilation, the program after a full disk
// or a kill) finds the earlier file or the whole new one, never part of it.

struct ReplaceOptions {
    // The new content reaches the disk (fsync) before the rename, so that it
    // survives a power cut.
    bool sync = false;
    // The new file takes the permissions of the file it replaces.
    bool keepMode = false;
};

// How a replacement went: error 0, or the errno of the step that failed, and
// whether that step was the creation of the temporary file.
struct ReplaceOutcome {
    int error = 0;
    bool atCreation = false;
    explicit operator bool() const { return error == 0; }
};

// Replaces the file at path with what `write` puts into the temporary file
// through its descriptor; `write` answers 0 or an errno. On failure the
// temporary file is removed and path is left as it was.
ReplaceOutcome ReplaceFile(
    const std::string& path, const std::function<int(int fd)>& write, ReplaceOptions options = {});

// Replaces target with a copy of the file source. Answers 0, or the errno of
// the step that failed (source unreadable included).
int CopyFileReplacing(const std::string& source, const std::string& target);

// "Cannot copy file "<source>" to "<target>". <description>"
std::string CopyFailedText(const std::string& source, const std::string& target, int errnum);
