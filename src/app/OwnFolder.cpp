#include "app/OwnFolder.h"

#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {
const QString FolderName = QStringLiteral("Torvelle");
const QString HelpPageName = QStringLiteral("index.htm");

void Note(const QString& text)
{
    std::fprintf(stderr, "torvelle: %s\n", text.toLocal8Bit().constData());
}

QByteArray ReadFile(const QString& path, bool& read)
{
    QFile file(path);
    read = file.open(QIODevice::ReadOnly);
    return read ? file.readAll() : QByteArray();
}

// Where an installed tree has the page: share/torvelle/, dataFromProgram
// away from the program's folder.
QString HelpPageBesideProgram(const QString& dataFromProgram)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + dataFromProgram
        + QStringLiteral("/torvelle/") + HelpPageName);
}

// Written whole or not at all: a full disk leaves the previous page as it was,
// never a cut one.
void CopyHelpPage(const QString& folder, const QString& dataFromProgram)
{
    const QString installed = InstalledHelpPage(dataFromProgram);
    if (installed.isEmpty()) {
        Note(QStringLiteral("page d'aide introuvable (%1)").arg(HelpPageBesideProgram(dataFromProgram)));
        return;
    }
    bool read = false;
    const QByteArray page = ReadFile(installed, read);
    if (!read) {
        Note(QStringLiteral("page d'aide illisible : %1").arg(installed));
        return;
    }
    // The copy in the folder is read only when it has the page's size: a
    // file of any other size differs, however large someone made it.
    const QFileInfo existing(folder + HelpPageName);
    bool present = false;
    if (existing.isFile() && existing.size() == page.size()
        && ReadFile(existing.filePath(), present) == page && present)
        return;
    QSaveFile copy(folder + HelpPageName);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(page) != page.size() || !copy.commit())
        Note(QStringLiteral("impossible de copier la page d'aide dans %1 : %2")
                 .arg(folder, copy.errorString()));
}
} // namespace

bool OwnFolderRequested(int argc, char* argv[])
{
    return HasOption(argc, argv, "--own-folder");
}

QString OwnFolderPath()
{
    const QString home = QDir::homePath();
    // Qt answers ~/Pictures when user-dirs.dirs names no pictures folder,
    // whether or not it exists: only an existing folder counts.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const bool hasPictures = !pictures.isEmpty() && QFileInfo(pictures).isDir()
        && QDir(pictures).canonicalPath() != QDir(home).canonicalPath();
    return QDir::cleanPath((hasPictures ? pictures : home) + QLatin1Char('/') + FolderName);
}

QString InstalledHelpPage(const QString& dataFromProgram)
{
    const QString besideProgram = HelpPageBesideProgram(dataFromProgram);
    if (QFileInfo(besideProgram).isFile())
        return besideProgram;
    return QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("torvelle/") + HelpPageName);
}

bool EnterOwnFolder(const QString& dataFromProgram, const std::function<void(const QString&)>& showMessage)
{
    const QString folder = OwnFolderPath();
    const QByteArray path = QFile::encodeName(folder);
    std::error_code error;
    std::filesystem::create_directories(path.constData(), error);
    if (!error && ::chdir(path.constData()) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error) {
        showMessage(
            QStringLiteral("Impossible de créer ou d'ouvrir le dossier de travail %1 : %2")
                .arg(folder, QString::fromLocal8Bit(error.message())));
        return false;
    }
    CopyHelpPage(folder + QLatin1Char('/'), dataFromProgram);
    return true;
}

QString CurrentFolder()
{
    QString current = QDir::currentPath();
    if (!current.endsWith(QLatin1Char('/')))
        current += QLatin1Char('/');
    return current;
}
