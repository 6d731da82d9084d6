// Ticks of a timed run through the real snapshot cycle, the real picture files
// and the real copy into a network folder, for the fault-injection script
// inject-picture-files.sh:
//
//   fault_probe_snapshot WORK SHARE TICKS
//
// WORK is the program's folder (the current directory of the ticks), SHARE the
// network folder; "Image sur le réseau" and "Stockage réseau" are ticked and
// every picture is stored (a numbered pair each tick). A frame of 320 x 240
// that changes with each tick stands for the camera. Each journal line goes to
// standard output as "tick N: line"; each tick's error to standard error as
// "tick N: text", as the program's handler shows it; the run goes on.
//
// After each tick the probe checks what a reader of the folders could meet,
// and prints "BROKEN: ..." on standard output for each fault:
// - a picture under a published name (image.jpg, image_NNNN.jpg, vimage_NNNN.jpg
//   in SHARE; the numbered pair in WORK) that is not a whole JPEG file;
// - a temporary file left behind in either folder;
// - a transfer journaled in this tick whose copy in SHARE differs from the
//   picture in WORK.
// Exit status 0 (the script judges the output), 2 on a wrong command line.

#include "FixedPublishingHost.h"
#include "imaging/BitmapFile.h"
#include "imaging/Jpeg.h"
#include "platform/Exception.h"
#include "run/Publisher.h"
#include "run/SnapshotCycle.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::vector<uint8_t> FileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

bool IsPublishedName(const std::string& name)
{
    const bool numbered
        = (name.starts_with("image_") || name.starts_with("vimage_")) && name.ends_with(".jpg");
    return name == "image.jpg" || numbered;
}

void CheckWholePictures(const std::string& folder, bool includeWorkingPicture, int tick)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) {
            std::printf("BROKEN: tick %d: a temporary file is left: %s\n", tick, entry.path().c_str());
            continue;
        }
        if (!IsPublishedName(name) || (name == "image.jpg" && !includeWorkingPicture))
            continue;
        const std::vector<uint8_t> bytes = FileContents(entry.path().string());
        const bool ends = bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9;
        try {
            DecodeJpeg(bytes.data(), bytes.size(), name);
        } catch (const Exception&) {
            std::printf("BROKEN: tick %d: not a whole JPEG: %s\n", tick, entry.path().c_str());
            continue;
        }
        if (!ends)
            std::printf("BROKEN: tick %d: not a whole JPEG: %s\n", tick, entry.path().c_str());
    }
}

void CheckSameAsLocal(const std::string& work, const std::string& share, const std::string& name, int tick)
{
    if (FileContents(share + name) != FileContents(work + name))
        std::printf("BROKEN: tick %d: %s journaled as transferred differs in the network folder\n", tick,
            name.c_str());
}

Bitmap Frame(int tick)
{
    Bitmap frame(320, 240);
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* row = frame.ScanLine(y);
        for (int x = 0; x < frame.width * 3; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + y * 3 + tick * 29) ^ (x * y >> 6));
    }
    return frame;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fault_probe_snapshot WORK SHARE TICKS\n");
        return 2;
    }
    // The stamp is drawn with Qt's fonts, which need the application object.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::string work = std::string(argv[1]) + "/";
    const std::string share = std::string(argv[2]) + "/";
    const int ticks = std::atoi(argv[3]);
    if (::chdir(work.c_str()) != 0) {
        std::perror(work.c_str());
        return 2;
    }

    int tick = 0;
    QStringList journal; // this tick's lines
    RunValues run;
    run.StoreEvery = 1;
    run.StoreTick = 0;
    std::optional<Bitmap> previousFrame;
    SnapshotServices services;
    services.grabFrame = [&](Bitmap& frame) {
        frame = Frame(tick);
        WriteBitmapFile("image.bmp", frame);
        return true;
    };
    FixedPublishingHost host;
    host.photo.thumbnailWidthText = QStringLiteral("80");
    host.photo.copyToNetwork = true;
    host.photo.storeToNetwork = true;
    host.photo.networkFolder = QString::fromStdString(share);
    host.folder = QString::fromStdString(work);
    services.photoSettings = [&] { return host.photo; };
    services.motionSettings = [] { return MotionSettings {}; };
    services.showDifference = [](int) {};
    services.appendJournal = [&](const QString& line) {
        journal << line;
        std::printf("tick %d: %s\n", tick, line.toUtf8().constData());
        std::fflush(stdout);
    };
    host.journal = services.appendJournal;
    Publisher publisher(host);
    services.dateTimeText
        = [&] { return QStringLiteral("15/12/2026 12:00:%1").arg(tick, 2, 10, QLatin1Char('0')); };
    SnapshotCycle cycle(services, publisher, run, previousFrame);

    for (tick = 1; tick <= ticks; ++tick) {
        journal.clear();
        try {
            cycle.TimedSnapshot();
        } catch (const Exception& error) {
            std::fprintf(stderr, "tick %d: %s\n", tick, error.what());
            std::fflush(stderr);
        }
        CheckWholePictures(share, true, tick);
        CheckWholePictures(work, false, tick);
        const std::string number
            = QStringLiteral("%1").arg(run.StoreNumber, 4, 10, QLatin1Char('0')).toStdString();
        for (const QString& line : journal) {
            if (line == QStringLiteral(" - Image transférée sur le réseau."))
                CheckSameAsLocal(work, share, "image.jpg", tick);
            if (line == QStringLiteral(" - Image périodique et vignette transférées sur le réseau.")) {
                CheckSameAsLocal(work, share, "image_" + number + ".jpg", tick);
                CheckSameAsLocal(work, share, "vimage_" + number + ".jpg", tick);
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
