#include "windows/VideoWindow.h"

#include "controls/CompressorDialog.h"
#include "controls/DialogLook.h"
#include "controls/TImage.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "settings/PathText.h"
#include "windows/Application.h"
#include "windows/FolderChooser.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <span>
#include <sys/stat.h>

namespace {
const QColor Blue(0, 0, 255);
const QColor Maroon(128, 0, 0);
const QColor Green(0, 128, 0);

void SetTextColour(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    control->setPalette(palette);
}

void MakeBold(QWidget* control)
{
    QFont font = control->font();
    font.setBold(true);
    control->setFont(font);
}

QLabel* MakeLabel(const QString& text, QWidget* parent, QRect place, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setAlignment(alignment | Qt::AlignTop);
    MakeBold(label);
    return label;
}

// The folder as the compilation takes it: the text with "/" added when missing.
QString FolderOf(const QString& text)
{
    return text.endsWith(u'/') ? text : text + u'/';
}

// The bytes of a folder's path: the chooser hands back exact texts, which
// name a folder whose name is not UTF-8 too.
std::string FileName(const QString& path)
{
    return PathText::ToBytes(path).toStdString();
}

bool IsFile(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The address of a file for the desktop, from its bytes percent-encoded, so
// that a name that is not UTF-8 reaches the program that opens it unchanged
// (QUrl::fromLocalFile would encode the text's escape characters instead).
QUrl FileUrl(const std::string& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(
        QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

// A copy of a decoded picture for the preview.
QImage PreviewOf(const Bitmap& picture)
{
    Bitmap converted;
    const Bitmap& bgr = In24Bit(picture, converted);
    const QImage view(bgr.pixels.data(), bgr.width, bgr.height, static_cast<qsizetype>(bgr.RowBytes()),
        QImage::Format_BGR888);
    return view.copy();
}

// A picture that goes into the video undecoded is decoded for the preview
// only at the size it is shown, which libjpeg does at a fraction of the cost.
QImage PreviewOf(std::span<const uint8_t> jpegBytes, QSize shownSize)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(jpegBytes.data()), jpegBytes.size());
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    reader.setScaledSize(shownSize);
    return reader.read();
}
} // namespace

TFvideo::TFvideo(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Compilation vidéo"));
    // 303 x 234 is the window's own area, the frame being the window
    // manager's around it: however tall the title bar, it never covers the
    // bottom of "CREER".
    DialogLook::MakeFixedDialog(this, 303, 234);
    CreateControls();
    Compression = new CompressorDialog(this);
    ConnectCompilation();

    connect(Bdossier, &QToolButton::clicked, this, Application::Handler(this, &TFvideo::BdossierClick));
    connect(Bcreer, &QPushButton::clicked, this, Application::Handler(this, &TFvideo::BcreerClick));
    connect(tbims, &QSlider::valueChanged, this, Application::Handler(this, &TFvideo::tbimsChange));
    Application::Guard([this] { FormCreate(); });
}

TFvideo::~TFvideo() = default;

void TFvideo::CreateControls()
{
    Label10 = MakeLabel(QStringLiteral("Dossier des images numérotées :"), this, QRect(8, 10, 233, 17));

    Bdossier = new QToolButton(this);
    Bdossier->setGeometry(253, 8, 25, 23);
    Bdossier->setAutoRaise(true);
    Bdossier->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon));
    Bdossier->setIconSize(QSize(16, 16));

    EdossierV = new QLineEdit(this);
    EdossierV->setGeometry(5, 34, 284, 21);
    EdossierV->setEnabled(false);
    DialogLook::MakeBlueText(EdossierV);

    IM = new TImage(this);
    IM->setGeometry(8, 72, 160, 120);
    IM->setStretch(true);

    tbims = new QSlider(Qt::Horizontal, this);
    tbims->setGeometry(176, 72, 113, 33);
    tbims->setRange(1, 25);
    tbims->setValue(12);
    tbims->setPageStep(1);
    tbims->setTickInterval(10);
    tbims->setTickPosition(QSlider::TicksAbove);

    lims = MakeLabel(QStringLiteral("12 i/s"), this, QRect(184, 104, 97, 25), Qt::AlignHCenter);
    SetTextColour(lims, Blue);
    Lim = MakeLabel(QStringLiteral("Image n° "), this, QRect(176, 136, 113, 17), Qt::AlignHCenter);
    SetTextColour(Lim, Maroon);

    Bcreer = new QPushButton(QString::fromUtf8(VideoCompilation::CreateCaption), this);
    Bcreer->setGeometry(176, 160, 113, 33);
    Bcreer->setAutoDefault(false);
    MakeBold(Bcreer);
    SetTextColour(Bcreer, Green);
}

void TFvideo::ConnectCompilation()
{
    AVIRecorder1.OnConfirmOverwrite = [this](const std::string& question) {
        return QMessageBox::question(this, DialogLook::Title(), QString::fromStdString(question),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes;
    };
    AVIRecorder1.OnChooseCompression = [this] {
        std::optional<CompressionOptions> chosen = Compression->Choose();
        compilation.setCopyJpeg(chosen.has_value() && Compression->CopyJpeg());
        return chosen;
    };

    VideoCompilationEvents& events = compilation.Events;
    events.OnButtonCaption
        = [this](const std::string& caption) { Bcreer->setText(QString::fromStdString(caption)); };
    events.OnRefusal = [this](const std::string& text, const std::string& caption) {
        Application::ShowMessage(QString::fromStdString(text), QString::fromStdString(caption), this);
    };
    events.OnPictureLoaded = [this](const CompiledPicture& picture) {
        IM->setPicture(picture.decoded != nullptr ? PreviewOf(*picture.decoded)
                                                  : PreviewOf(picture.jpegBytes, IM->size()));
    };
    events.OnProgress = [this](const std::string& text) { Lim->setText(QString::fromStdString(text)); };
    // Clicks (STOP among them) and repaints get in here, once per frame.
    events.OnServeMessages = [] { QCoreApplication::processEvents(); };
    // Whether the desktop could open it is not looked at.
    events.OnVideoFinished
        = [](const std::string& videoPath) { QDesktopServices::openUrl(FileUrl(videoPath)); };
}

void TFvideo::FormCreate()
{
    // Qt paints a window and all its controls into one buffer that reaches the
    // screen at once, so the preview and the labels repaint without flicker as
    // long as no control paints straight onto the screen.
    setAttribute(Qt::WA_PaintOnScreen, false);
    for (QWidget* control : findChildren<QWidget*>())
        control->setAttribute(Qt::WA_PaintOnScreen, false);
}

void TFvideo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogLook::CentreOnScreen(this);
}

void TFvideo::BdossierClick()
{
    ChosenFolder.clear();
    Form4->exec();
    if (ChosenFolder.isEmpty())
        return;
    EdossierV->setText(ChosenFolder);
    const std::string first = FileName(FolderOf(EdossierV->text())) + NumberedName("image_", 1);
    if (IsFile(first))
        IM->setPicture(PreviewOf(DecodeJpegFile(first)));
}

void TFvideo::BcreerClick()
{
    compilation.Toggle(FileName(EdossierV->text()), static_cast<uint8_t>(tbims->value()));
}

void TFvideo::tbimsChange()
{
    lims->setText(QString::number(tbims->value()) + QStringLiteral(" i/s"));
}
