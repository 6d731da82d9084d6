#pragma once

#include <QString>
#include <optional>

// The per-user protection of the stored FTP password.
//
// A protected value is the prefix "{torvelle-secretbox}" followed by the
// base64 text of a random nonce and the libsodium secretbox of the password
// (UTF-8). The key is 32 random bytes in the file "secret.key" of the key
// folder, created on first protection with mode 0600 in a folder of mode 0700;
// only that user can open the values, and a copied settings file carries no
// readable password.
class PasswordProtection {
public:
    // The user's key folder: $XDG_CONFIG_HOME/torvelle, or ~/.config/torvelle.
    static QString DefaultKeyFolder();

    explicit PasswordProtection(QString keyFolder = DefaultKeyFolder());

    // The protected form; the empty password stays empty. Creates the key on
    // first use; throws Exception when it can be neither read nor created.
    QString Protect(const QString& password) const;

    // Whether the stored value carries the protected form's prefix; a value
    // without it is a password written in clear.
    static bool IsProtected(const QString& stored);

    // The password of a stored value: a value in clear as it stands, a
    // protected one opened with the key. No value when a protected one cannot
    // be opened (no key, another user's key, damaged text). Never creates a key.
    std::optional<QString> Unprotect(const QString& stored) const;

    QString KeyPath() const;

private:
    QString keyFolder;
};
