// The settings load as a whole, as the main window's activation runs it: the
// bytes written as torvelle.ini in a folder of the harness's own, then read,
// measured, parsed, the password opened with a key of the harness's own (so
// that protected values in the corpus open), and every field filled.

#include "FuzzRequire.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
// A folder for the settings file and one for the key, made once; the key is
// bytes 0 to 31, the one the corpus's protected passwords were sealed with.
struct Folders {
    QString base;
    QString keyFolder;

    Folders()
    {
        // In memory when the machine has a tmpfs there: a disk write per
        // input would bound the run by the disk.
        char pattern[] = "/dev/shm/torvelle-fuzz-settings-XXXXXX";
        char fallback[] = "/tmp/torvelle-fuzz-settings-XXXXXX";
        char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            made = ::mkdtemp(fallback);
        Require(made != nullptr, "a scratch folder");
        base = QString::fromLocal8Bit(made) + u'/';
        keyFolder = base + QStringLiteral("key");
        Require(QDir().mkpath(keyFolder), "the key folder");
        QFile key(keyFolder + QStringLiteral("/secret.key"));
        Require(key.open(QIODevice::WriteOnly), "the key file");
        QByteArray bytes;
        for (char b = 0; b < 32; ++b)
            bytes.append(b);
        key.write(bytes);
    }
    ~Folders() { QDir(base).removeRecursively(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Folders folders;
    const QString path = folders.base + QStringLiteral("torvelle.ini");
    {
        QFile file(path);
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "writing the settings file");
        Require(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size))
                == static_cast<qint64>(size),
            "writing the settings file");
    }
    const StoredSettingsRead read
        = ReadStoredSettings(path, folders.base, PasswordProtection(folders.keyFolder));
    Require(read.outcome == StoredSettingsRead::Outcome::Loaded, "a small file loads");
    const StoredSettings& s = read.settings;
    Require(s.photo.quality >= 1 && s.photo.quality <= 100, "the quality within 1 to 100");
    Require(!s.passwordUnreadable || s.ftp.password.isEmpty(), "an unreadable password loads empty");
    return 0;
}
