#pragma once

#include <QString>

// Small read-only views of the settings, for code that needs no window.
//
// The live settings are the fields of the FTP dialog and the photo dialog; an
// edit is in force at once, saved or not. A caller therefore asks for a view at
// the moment it needs the values (windows/SettingsReaders.h reads them) and
// keeps it no longer than that one use. Texts are the fields' texts exactly as typed: each reader
// interprets them its own way (usually with ReadWholeNumber).

// The FTP dialog's fields, read by each FTP delivery.
struct FtpSettings {
    QString server; // Eserveur: host name or address
    QString user; // Eident
    QString password; // Epass, in clear (the dialog holds it unprotected)
    QString folder; // Edossier of Form2: folder on the server that receives the pictures
    bool passive = false; // Epassif: passive mode from the first file on
    bool tls = false; // Etls: explicit TLS (FTPS) on the control and data connections
    // Eempreinte: under TLS, the SHA-256 fingerprint the server's certificate must have (a
    // certificate of the server's own; empty: one the system's authorities trust); under
    // SFTP, the fingerprint the server's host key may have ("SHA256:...", as ssh-keygen -lf
    // prints it; empty: the key must be in ~/.ssh/known_hosts).
    QString fingerprint;
    // Esftp: SFTP (SSH) in place of FTP; passive and tls then count for nothing.
    bool sftp = false;
    // Ecle: under SFTP, a private key file (OpenSSH format) to log in with in place of the
    // password; empty: the password.
    QString keyFile;

    friend bool operator==(const FtpSettings&, const FtpSettings&) = default;
};

// The network camera of the section [CAMERA] (the network camera dialog's
// fields): an empty address means the webcams.
struct CameraSettings {
    QString address; // "Adresse": rtsp://, http:// or https://
    QString user; // "Identifiant"
    QString password; // "Passe", in clear here, protected in the file as the FTP one

    friend bool operator==(const CameraSettings&, const CameraSettings&) = default;
};

// The photo dialog's fields.
struct PhotoSettings {
    QString period1Text; // Eperiode1: seconds between two pictures of a timed run
    QString period2Text; // Eperiode2: seconds between two archived pictures
    QString maxImagesText; // Emax: ring size of the archive, 0 = no limit
    QString thumbnailWidthText; // Evignettes: thumbnail width in pixels
    int quality = 85; // position of TB, 1 to 100: JPEG quality of the published picture
    bool publishByFtp = false; // Eftp
    bool copyToNetwork = false; // Elan
    bool storeByFtp = false; // EsFTP
    bool storeToNetwork = false; // ESLan
    QString networkFolder; // Edossier of Form3: the network folder, also used by Elan
    bool motionMode = false; // Emouv: motion run instead of timed run
    // Erattrapage: a numbered pair that a destination did not receive waits in the outbox
    // and is sent again when that destination works again (run/Outbox.h); clear: a failed
    // delivery ends the tick and nothing is sent again.
    bool catchUp = true;

    friend bool operator==(const PhotoSettings&, const PhotoSettings&) = default;
};
