#pragma once

#include <string>

// The runtime folder that Qt looks for in XDG_RUNTIME_DIR. A process started
// without a login session (a system service, cron, ssh without PAM's session)
// has none, and Qt then writes "QStandardPaths: XDG_RUNTIME_DIR not set,
// defaulting to ..." on standard error, where a headless run prints only its
// own lines. Made before the Qt application: when XDG_RUNTIME_DIR names no
// folder that is the process's own (a directory owned by its user, mode 0700,
// as Qt requires), a private folder is created with mkdtemp (mode 0700, a name
// no other user can take first) under $TMPDIR or /tmp and put in
// XDG_RUNTIME_DIR, and removed with its contents when this object ends. A
// usable folder is left as it is.
class RuntimeFolder {
public:
    RuntimeFolder();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    // The folder made, empty when the environment's was used (or none could be
    // made: Qt then says so as it always did).
    const std::string& Made() const { return made; }

    // Whether the path is a runtime folder Qt accepts for this process.
    static bool Usable(const char* path);

private:
    std::string made;
};
