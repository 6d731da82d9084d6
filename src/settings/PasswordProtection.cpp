/*
 * Encrypts a password for storage as text and decrypts it again, using libsodium's secretbox and a
 * random key kept in a file of its own. The stored form is a fixed prefix followed by the Base64
 * of nonce, authentication tag and ciphertext. Protect creates the key file when there is none;
 * Unprotect only reads it, and gives no value when the key is absent or does not fit. Losing or
 * replacing the key file therefore makes every password protected with it unreadable.
 */
#include "settings/PasswordProtection.h"

#include "platform/Exception.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr const char* ProtectedPrefix = "{torvelle-secretbox}";
constexpr const char* KeyFileName = "secret.key";

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes what it holds when it goes, so keys and passwords do not linger in
// freed memory.
template <class Bytes> struct Wiped {
    Bytes bytes {};
    // data() detaches a QByteArray that is shared, and then only the new copy would be wiped: do
    // not copy bytes out of a Wiped.
    ~Wiped() { sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size())); }
};

void InitialiseSodium()
{
    // sodium_init returns 1 when it has already run, so calling this before each operation is
    // harmless.
    if (sodium_init() < 0)
        throw Exception("Protection du mot de passe indisponible (libsodium).");
}

bool ReadKey(const QString& path, Key& key)
{
    // O_NOFOLLOW makes the open fail when the key's path is itself a symbolic link.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return false;
    if (ReadAll(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()))
        return false;
    unsigned char extra;
    // One more byte must not be there: a file longer than a key is refused just like a shorter
    // one. After false, key may be partly filled and must not be used.
    return ReadAll(fd.get(), &extra, 1) == 0;
}

[[noreturn]] void ThrowNoKey(const QString& path)
{
    throw Exception(QStringLiteral("Impossible de créer la clé de protection du mot de passe %1.")
                        .arg(path)
                        .toStdString());
}

// Reads the key, or creates it when there is none. Creation writes a complete
// temporary file and links it into place, so a concurrent creator or a crash
// never leaves a short key behind.
void ReadOrCreateKey(const QString& folder, const QString& path, Key& key)
{
    if (ReadKey(path, key))
        return;
    // A key file that exists but cannot be used is never replaced, since a new key could not open
    // the passwords sealed with the old one.
    if (QFile::exists(path)) {
        throw Exception(QStringLiteral("La clé de protection du mot de passe %1 est illisible ou abîmée.")
                            .arg(path)
                            .toStdString());
    }
    const QByteArray folderName = QFile::encodeName(folder);
    // Only a folder created here is set to mode 0700; an existing one keeps its permissions.
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            ThrowNoKey(path);
        ::chmod(folderName.constData(), 0700);
    }

    Wiped<Key> fresh;
    crypto_secretbox_keygen(fresh.bytes.data());
    // The temporary file lies beside the key because a hard link cannot cross file systems.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const UniqueFd fd(::mkstemp(temporary.data())); // mkstemp creates it with mode 0600
    if (!fd.valid())
        ThrowNoKey(path);
    const bool written = WriteAll(fd.get(), fresh.bytes.data(), fresh.bytes.size()) && ::fsync(fd.get()) == 0;
    // Unlike a rename, link fails when the name exists, so the first creator's key stands. Reading
    // the file back at the end gives both processes that same key.
    const bool linked = written && ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    // Saved at once, because the unlink may change errno.
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!written || (!linked && linkError != EEXIST))
        ThrowNoKey(path);
    // Linked: ours is in place. EEXIST: another process created it first.
    if (!ReadKey(path, key))
        ThrowNoKey(path);
}
} // namespace

QString PasswordProtection::DefaultKeyFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path is ignored: the key's place would otherwise depend on the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/torvelle");
}

PasswordProtection::PasswordProtection(QString keyFolder)
    : keyFolder(std::move(keyFolder))
{
}

QString PasswordProtection::KeyPath() const
{
    return keyFolder + u'/' + QLatin1StringView(KeyFileName);
}

bool PasswordProtection::IsProtected(const QString& stored)
{
    return stored.startsWith(QLatin1StringView(ProtectedPrefix));
}

QString PasswordProtection::Protect(const QString& password) const
{
    // An empty password stays empty and needs no key file; Unprotect returns it as it is, for lack
    // of the prefix.
    if (password.isEmpty())
        return QString();
    InitialiseSodium();
    Wiped<Key> key;
    ReadOrCreateKey(keyFolder, KeyPath(), key.bytes);

    Wiped<QByteArray> plain { password.toUtf8() };
    // 24 bytes of nonce, 16 of tag, then the ciphertext, as long as the UTF-8 text: a 5-byte
    // password gives 45 bytes, or 60 Base64 characters.
    QByteArray sealed(
        crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.bytes.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not be used twice with one key. Being random, it also makes the same password
    // give a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char*>(plain.bytes.constData()),
        static_cast<unsigned long long>(plain.bytes.size()), nonce, key.bytes.data());
    return QLatin1StringView(ProtectedPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> PasswordProtection::Unprotect(const QString& stored) const
{
    // Text without the prefix is taken as a password stored in clear and returned unchanged.
    if (!IsProtected(stored))
        return stored;
    const QByteArray base64 = stored.sliced(qsizetype(std::strlen(ProtectedPrefix))).toLatin1();
    // By default Qt skips characters that are not Base64; here they make the decoding fail.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the size computed below from going negative; exactly the overhead would be an empty
    // password.
    if (!decoded || decoded.decoded.size() < overhead)
        return std::nullopt;

    InitialiseSodium();
    Wiped<Key> key;
    if (!ReadKey(KeyPath(), key.bytes))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    Wiped<QByteArray> plain { QByteArray(decoded.decoded.size() - overhead, Qt::Uninitialized) };
    // The tag is checked as part of opening, so a wrong key or a single changed byte ends here
    // without a value.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.bytes.data()),
            nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(decoded.decoded.size() - crypto_secretbox_NONCEBYTES), nonce,
            key.bytes.data())
        != 0)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error. The decoding runs when its
    // result is turned into the QString, so hasError must be asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString password = utf8.decode(plain.bytes);
    if (utf8.hasError())
        return std::nullopt;
    return password;
}
