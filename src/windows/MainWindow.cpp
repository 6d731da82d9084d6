#include "windows/MainWindow.h"

#include "controls/DialogLook.h"
#include "controls/TImage.h"
#include "run/RunCore.h"
#include "windows/Application.h"
#include "windows/CameraDialog.h"
#include "windows/FtpDialog.h"
#include "windows/Journal.h"
#include "windows/MotionWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsLoad.h"
#include "windows/VideoWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

namespace {
const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);

QFont PixelFont(const QString& family, int pixelHeight, bool bold = false)
{
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

void SetTextColour(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
}

// The eye of the snapshot button: 20 x 20 pixels on a transparent background.
QPixmap EyePicture()
{
    QPixmap eye(20, 20);
    eye.fill(Qt::transparent);
    QPainter painter(&eye);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.moveTo(1, 10);
    outline.quadTo(10, 1, 19, 10);
    outline.quadTo(10, 19, 1, 10);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 170));
    painter.drawEllipse(QPointF(10, 10), 4.5, 4.5);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(10, 10), 2, 2);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(11.5, 8.5), 1, 1);
    return eye;
}

// The process's current directory, ending in "/".
QString CurrentFolder()
{
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent)
    , run(std::make_unique<RunCore>(static_cast<RunHost&>(*this)))
    , ftp(run->Ftp())
{
    setWindowTitle(DialogLook::Title());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    CreateControls();
    CreateMenu();
    ConnectHandlers();
    Application::Guard([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    auto* client = new QWidget(this);
    client->setFixedSize(367, 512);
    setCentralWidget(client);
    // A fixed single border: the window takes the client area and the menu
    // bar and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Bdetect = new QToolButton(client);
    Bdetect->setGeometry(8, 0, 129, 25);
    Bdetect->setAutoRaise(true);
    Bdetect->setText(QStringLiteral("Détection Mouvement"));
    SetTextColour(Bdetect, Blue);

    CAM = new TCamera(client);
    CAM->setGeometry(144, 0, 9, 9);
    CAM->setOverlay(false);

    moni = new QCheckBox(QStringLiteral("Monitoring"), client);
    moni->setGeometry(240, 0, 89, 25);
    moni->setChecked(true);
    moni->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13));
    moni->setCursor(Qt::PointingHandCursor);

    clic = new QToolButton(client);
    clic->setGeometry(336, 0, 25, 25);
    clic->setAutoRaise(true);
    clic->setIcon(EyePicture());
    clic->setIconSize(QSize(20, 20));
    clic->setEnabled(false);
    clic->setCursor(Qt::PointingHandCursor);

    // In the free part of the top row, between the capture window and "Monitoring".
    Lattente = new QLabel(client);
    Lattente->setGeometry(156, 0, 82, 25);
    Lattente->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTextColour(Lattente, QColor(255, 0, 0));

    IM = new TImage(client);
    IM->setGeometry(8, 32, 353, 289);

    lancer = new QPushButton(QStringLiteral("LANCER LA CAPTURE"), client);
    lancer->setGeometry(8, 328, 353, 33);
    lancer->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 19, true));
    SetTextColour(lancer, Green);
    lancer->setCursor(Qt::PointingHandCursor);

    Memo1 = new QPlainTextEdit(client);
    Memo1->setGeometry(8, 368, 353, 137);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A run of weeks keeps only the newest lines.
    Memo1->setMaximumBlockCount(JournalMaxLines);

    Timer1 = &run->Timer1();
    Timer2 = &run->Timer2();
}

void TForm1::CreateMenu()
{
    MainMenu1 = menuBar();
    Paramtres1 = MainMenu1->addMenu(QStringLiteral("Paramètres"));
    FTP1 = Paramtres1->addAction(QStringLiteral("FTP"));
    Photographies1 = Paramtres1->addAction(QStringLiteral("Photographies"));
    // Beside the webcams: the camera comes from --camera, [CAMERA] or /dev,
    // and this entry chooses a network camera instead.
    Camrarseau1 = Paramtres1->addAction(QStringLiteral("Caméra réseau..."));
    Vido1 = MainMenu1->addAction(QStringLiteral("Vidéo"));
    Aide1 = MainMenu1->addMenu(QStringLiteral("Aide"));
    Aide2 = Aide1->addAction(QStringLiteral("Aide"));
    Apropos1 = Aide1->addAction(QStringLiteral("A propos"));
}

void TForm1::ConnectHandlers()
{
    using Application::Handler;
    connect(Bdetect, &QToolButton::clicked, this, Handler(this, &TForm1::BdetectClick));
    connect(moni, &QCheckBox::clicked, this, Handler(this, &TForm1::moniClick));
    connect(clic, &QToolButton::clicked, this, Handler(this, &TForm1::clicClick));
    connect(lancer, &QPushButton::clicked, this, Handler(this, &TForm1::lancerClick));
    connect(FTP1, &QAction::triggered, this, Handler(this, &TForm1::FTP1Click));
    connect(Photographies1, &QAction::triggered, this, Handler(this, &TForm1::Photographies1Click));
    connect(Camrarseau1, &QAction::triggered, this, Handler(this, &TForm1::Camrarseau1Click));
    connect(Vido1, &QAction::triggered, this, Handler(this, &TForm1::Vido1Click));
    connect(Aide2, &QAction::triggered, this, Handler(this, &TForm1::Aide2Click));
    connect(Apropos1, &QAction::triggered, this, Handler(this, &TForm1::SpeedButton1Click));
    CAM->OnFrame = [this](TCamera* Sender, std::uint32_t HndPreview, PVIDEOHDR lpVHdr) {
        Application::Guard([&] { CAMFrame(Sender, HndPreview, lpVHdr); });
    };
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::FocusWindowChanged);
}

void TForm1::FormCreate()
{
    BaseFolder = CurrentFolder();
    // Pairs left waiting by an earlier run are shown before a run starts.
    run->LoadOutbox();
    ActivateCamera();
    PreviousFrame.reset();
}

void TForm1::FormActivate()
{
    LoadSettingsFile();
    QWidget* front = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : this;
    front->raise();
    front->activateWindow();
}

void TForm1::FormClose()
{
    CAM->setActif(false);
    run->Close();
}

void TForm1::CAMFrame(TCamera*, std::uint32_t, PVIDEOHDR lpVHdr)
{
    if (lpVHdr == nullptr || lpVHdr->lpData == nullptr || lpVHdr->biWidth <= 0 || lpVHdr->biHeight <= 0)
        return;
    const qsizetype needed = static_cast<qsizetype>(lpVHdr->dwBytesPerLine) * lpVHdr->biHeight;
    if (lpVHdr->dwBytesPerLine < static_cast<DWORD>(lpVHdr->biWidth) * 3 || lpVHdr->dwBytesUsed < needed)
        return;
    const QImage frame(lpVHdr->lpData, lpVHdr->biWidth, lpVHdr->biHeight,
        static_cast<qsizetype>(lpVHdr->dwBytesPerLine), QImage::Format_BGR888);
    // One copy of the frame as it is: painting converts only the part on screen.
    IM->setPicture(frame.copy());
}

void TForm1::ActivateCamera()
{
    const auto followed = qScopeGuard([this] { run->CameraConnected(); });
    CAM->setActif(true);
}

void TForm1::moniClick()
{
    CAM->setActif(false);
    CAM->setOverlay(!moni->isChecked());
    ActivateCamera();
    clic->setEnabled(!moni->isChecked());
}

void TForm1::BdetectClick()
{
    // Showing the motion window also brings it to the front, as when it is
    // already open behind the main window.
    Form5->show();
    Form5->raise();
    Form5->activateWindow();
}

void TForm1::FTP1Click()
{
    Form2->exec();
}

void TForm1::Photographies1Click()
{
    Form3->exec();
}

void TForm1::Camrarseau1Click()
{
    TFcamera dialog(this);
    dialog.exec();
}

void TForm1::Vido1Click()
{
    Fvideo->exec();
}

void TForm1::Aide2Click()
{
    // A missing page is not reported, as the shell's own "open" does not.
    const QString page = BaseFolder + QStringLiteral("index.htm");
    if (QFileInfo::exists(page))
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void TForm1::SpeedButton1Click()
{
    Application::ShowMessage(QStringLiteral("Acquisition et mise en ligne d'images\n"
                                            "à l'aide d'une webcam\n"
                                            "L'équipe Torvelle\n"
                                            "https://torvelle.example/"),
        this);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    Application::Guard([this] { FormClose(); });
    event->accept();
    // The main window ends the program even while the motion window is open.
    QCoreApplication::quit();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shownOnce)
        return;
    shownOnce = true;
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    // The first activation comes once the window is on screen, before the
    // user can act.
    QTimer::singleShot(0, this, [this] {
        if (!activatedOnce && AllWindowsExist()) {
            activatedOnce = true;
            Application::Guard([this] { FormActivate(); });
        }
    });
}

bool TForm1::AllWindowsExist() const
{
    return Form1 != nullptr && Form2 != nullptr && Form3 != nullptr && Form4 != nullptr && Form5 != nullptr
        && Fvideo != nullptr;
}

void TForm1::FocusWindowChanged(QWindow* window)
{
    // The focus leaving for another application passes it to none of the
    // program's windows: on return it comes from the window that had it.
    if (window == nullptr)
        return;
    QWindow* previous = focusWindow;
    focusWindow = window;
    if (window != windowHandle())
        return;
    // Only the motion window, the one window shown without being modal, hands
    // the focus back in a way that counts as a new activation; a closing
    // modal window or a return from another application does not.
    const bool fromMotionWindow
        = previous != nullptr && Form5 != nullptr && previous == Form5->windowHandle();
    if (!activatedOnce) {
        if (!AllWindowsExist())
            return;
    } else if (!fromMotionWindow) {
        return;
    }
    activatedOnce = true;
    Application::Guard([this] { FormActivate(); });
}
