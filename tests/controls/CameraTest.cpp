// The capture component against a recording capture window: which messages
// it sends, with which numbers, arguments and order, and what it does with
// the answers.

#include "controls/Camera.h"

#include "ScratchFolder.h"
#include "capture/AviCaptura.h"
#include "capture/CaptureDisplay.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/WindowManager.h"
#include "imaging/BitmapFile.h"

#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {
// One message as the capture window received it. Pointer arguments are read
// during the call: the name of a file, the structure written.
struct Received {
    UINT msg = 0;
    WPARAM wParam = 0;
    // The default stays true for the entry that Destroyed() logs, so it compares equal to the {
    // Destroyed, 0, true } step that ends Disconnect.
    bool nullLParam = true;
    std::string text;
    // Filled for WM_CAP_SET_SEQUENCE_SETUP with a non-null argument and empty for the rest, so a
    // test may dereference it only at the index of a parameter write.
    std::optional<CAPTUREPARMS> parameters;
};

constexpr UINT Destroyed = 0xDEAD; // marks DestroyWindow in the log

// Offers the capture seam only when asked (seam): without it the camera
// knows the window by its messages alone.
class RecordingWindow : public MessageWindow, public CaptureSource, public CaptureDisplay {
public:
    bool seam = false;
    Bitmap frame; // what TakeFrame hands over when it is not empty
    // Raw pointers the window does not own. A watcher is listed between its Watch and Unwatch
    // calls, so the size tells how many are attached now.
    std::vector<CaptureWatcher*> cameraWatchers;
    std::vector<DisplayWatcher*> displayWatchers;
    bool dialogsSet = false;
    // Has to be set before the first message, as WindowProc and Destroyed write through it
    // unchecked. The windows of a test share one log, so the order of messages across two windows
    // shows too.
    std::vector<Received>* log = nullptr;
    // A copy of the fixture's map taken when the window is made: changing the fixture's answers
    // afterwards reaches the next window, not this one.
    std::map<UINT, LRESULT> answers; // default answer 1
    CAPTUREPARMS parametersRead;
    CAPDRIVERCAPS capsRead;
    // The lParam last sent for each callback message: the function's address after an install, 0
    // after a removal. It lets a test call the functions as the driver would.
    std::map<UINT, LPARAM> lastCallback;
    int boundsSet = 0;

    // Logs the message first, then works out the answer, and only then fills the caller's
    // structure. A refused message is therefore still in the log.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        Received entry;
        entry.msg = msg;
        entry.wParam = wParam;
        entry.nullLParam = lParam == 0;
        if (msg == WM_CAP_FILE_SAVEDIBA && lParam != 0)
            entry.text = reinterpret_cast<const char*>(lParam);
        if (msg == WM_CAP_SET_SEQUENCE_SETUP && lParam != 0)
            entry.parameters = *reinterpret_cast<const CAPTUREPARMS*>(lParam);
        log->push_back(entry);
        const auto answer = answers.find(msg);
        const LRESULT result = answer == answers.end() ? 1 : answer->second;
        // A read answered 0 leaves the caller's structure untouched, which is how a test plays a
        // driver whose parameters cannot be read.
        if (result != 0 && msg == WM_CAP_GET_SEQUENCE_SETUP)
            *reinterpret_cast<CAPTUREPARMS*>(lParam) = parametersRead;
        // The caller's wParam decides how many bytes are copied, so it must not exceed
        // sizeof(CAPDRIVERCAPS). The tests expect 44 here.
        if (result != 0 && msg == WM_CAP_DRIVER_GET_CAPS)
            std::memcpy(reinterpret_cast<void*>(lParam), &capsRead, wParam);
        // Six callback messages have consecutive numbers, 1026 to 1031. The control callback is
        // 1109, far outside that range, and so needs its own test below.
        if (msg >= WM_CAP_SET_CALLBACK_ERRORA && msg <= WM_CAP_SET_CALLBACK_WAVESTREAM)
            lastCallback[msg] = lParam;
        if (msg == WM_CAP_SET_CALLBACK_CAPCONTROL)
            lastCallback[msg] = lParam;
        return result;
    }

    void SetBounds(int, int, int, int, bool) override { ++boundsSet; }

    // Null without the seam, even though the object implements the interface. That leaves the
    // camera with messages only.
    CaptureSource* Source() override { return seam ? this : nullptr; }
    CaptureDisplay* Display() override { return seam ? this : nullptr; }
    // The frame is copied and not used up, so repeated calls hand over the same picture until a
    // test replaces it.
    bool TakeFrame(Bitmap& into) override
    {
        if (frame.Empty())
            return false;
        into = frame;
        return true;
    }
    FrameSize FrameFormat() const override { return { frame.width, frame.height }; }
    bool CameraAwaited() const override { return false; }
    bool LookForLostCamera() override { return false; }
    const Bitmap& Picture() const override { return frame; }
    bool HasPicture() const override { return !frame.Empty(); }
    bool Scaled() const override { return false; }
    QRect Bounds() const override { return {}; }
    bool Visible() const override { return false; }
    void SetDriverDialogs(
        std::function<void(CaptureDriver&)> format, std::function<void(CaptureDriver&)> source) override
    {
        // True only when both functions hold a target. Passing two empty functions, or one, turns
        // the flag back to false, which is how a test sees the dialogs taken away.
        dialogsSet = format && source;
    }
    void Watch(CaptureWatcher& watcher) override { cameraWatchers.push_back(&watcher); }
    void Unwatch(CaptureWatcher& watcher) override { std::erase(cameraWatchers, &watcher); }
    void Watch(DisplayWatcher& watcher) override { displayWatchers.push_back(&watcher); }
    void Unwatch(DisplayWatcher& watcher) override { std::erase(displayWatchers, &watcher); }

    void Destroyed() override
    {
        Received entry;
        // The global qualifier is needed: inside the class, plain Destroyed names this member
        // function and hides the constant.
        entry.msg = ::Destroyed;
        log->push_back(entry);
    }
};

// The part of a Received entry that can be written down in advance. An address differs from run to
// run, so only whether lParam was null is kept.
struct Step {
    UINT msg;
    WPARAM wParam;
    bool nullLParam;
    friend bool operator==(const Step&, const Step&) = default;
};

// Lets a failed comparison print steps as {1034, 0, null} instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Step& step)
{
    return out << "{" << step.msg << ", " << step.wParam << (step.nullLParam ? ", null}" : ", set}");
}

std::vector<Step> Steps(const std::vector<Received>& log)
{
    std::vector<Step> steps;
    for (const Received& entry : log)
        steps.push_back({ entry.msg, entry.wParam, entry.nullLParam });
    return steps;
}

constexpr WPARAM ParmsSize = sizeof(CAPTUREPARMS);

// The messages of one capture-parameter change: read, write back.
std::vector<Step> ParameterChange()
{
    // WM_CAP_GET_SEQUENCE_SETUP, then WM_CAP_SET_SEQUENCE_SETUP, both with the structure's size in
    // wParam and its address in lParam.
    return { { 1089, ParmsSize, false }, { 1088, ParmsSize, false } };
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> joined;
    for (const std::vector<Step>& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Connection, the driver settings and the preview, for an activation whose
// answers are all success.
std::vector<Step> ConnectAndApplySettings()
{
    // The order fixes the log indexes used by the tests: 0 connects, 1 and 2 set up the
    // connection, 3 is the scale, and the later writes are at 5 (frame rate), 7 (yield), 9 (limit
    // on or off) and 11 (time limit). Adding or moving a step shifts them all.
    return Join({ { { 1034, 0, true } }, ParameterChange(), { { 1077, 1, true } }, ParameterChange(),
        ParameterChange(), ParameterChange(), ParameterChange() });
}

// A non-null lParam installs a function. The order is part of what is checked, and it is not the
// order of removal: 1028, 1030, 1029 here, but 1029, 1028, 1030 there.
const std::vector<Step> InstallCallbacks { { 1028, 0, false }, { 1030, 0, false }, { 1029, 0, false },
    { 1026, 0, false }, { 1027, 0, false }, { 1031, 0, false }, { 1109, 0, false } };
const std::vector<Step> RemoveCallbacks { { 1029, 0, true }, { 1028, 0, true }, { 1030, 0, true },
    { 1026, 0, true }, { 1027, 0, true }, { 1031, 0, true }, { 1109, 0, true } };
// 66 is the preview interval in milliseconds for the default 15 frames per second: 1000 / 15 =
// 66.67, cut to 66. This constant copies InstallCallbacks during static initialization, so it has
// to stay below it.
const std::vector<Step> StartPreview = Join({ InstallCallbacks, { { 1076, 66, true }, { 1074, 1, true } } });
// The overlay is switched on before the callbacks go. The removals are sent even when none were
// installed, as on a first activation in overlay.
const std::vector<Step> StartOverlay = Join({ { { 1075, 1, true } }, RemoveCallbacks });
// The status callback 1027 is cleared here as well, so a deactivation from preview clears it
// twice: once in RemoveCallbacks and once just before the driver is disconnected.
const std::vector<Step> Disconnect { { 1027, 0, true }, { 1035, 0, true }, { Destroyed, 0, true } };

// Each test gets an inactive camera and a maker that builds recording windows from the fields
// below. Those fields are read when a window is requested, so a test sets them before it activates
// the camera.
class CameraTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A global that outlives the camera. Without the reset, a test would start with the result
        // of the one before.
        WebcamDetected = false;
        InstallCaptureWindowMaker(
            [this](const CaptureWindowRequest& request) -> std::shared_ptr<MessageWindow> {
                // Recorded before the refusal, so a refused request is counted as well.
                requests.push_back(request);
                if (refuseWindow)
                    return nullptr;
                auto window = std::make_shared<RecordingWindow>();
                window->log = &log;
                window->answers = answers;
                window->seam = offerSeam;
                window->parametersRead = parametersRead;
                window->capsRead = capsRead;
                // This second owner keeps the window readable after the camera has let go of it,
                // as the tests of a deactivated window need.
                windows.push_back(window);
                return window;
            });
        owner.resize(400, 300);
        camera = std::make_unique<TCamera>(&owner);
        // An odd size, different from the owner's 400 x 300, so the request shows whose size the
        // window takes.
        camera->resize(9, 9);
    }

    void TearDown() override
    {
        // The camera goes first: if still active it sends its closing messages now, while the log
        // exists. The maker captures this fixture, so it must not stay installed after it.
        camera.reset();
        InstallCaptureWindowMaker(nullptr);
    }

    // Activates the camera and returns the text of the exception, or an empty string when none was
    // thrown.
    std::string ActivationError()
    {
        try {
            camera->setActif(true);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // Needs at least one window created: back() on an empty vector is undefined.
    RecordingWindow& LastWindow() { return *windows.back(); }

    std::vector<Received> log;
    std::vector<CaptureWindowRequest> requests;
    std::vector<std::shared_ptr<RecordingWindow>> windows;
    std::map<UINT, LRESULT> answers;
    CAPTUREPARMS parametersRead;
    CAPDRIVERCAPS capsRead;
    bool refuseWindow = false;
    bool offerSeam = false;
    QWidget owner;
    // Declared after its parent widget, so it is destroyed before it. In the other order the
    // parent would delete the child that this pointer still owns.
    std::unique_ptr<TCamera> camera;
};

TEST_F(CameraTest, ConstructionSetsTheDefaultsAndConnectsNothing)
{
    EXPECT_FALSE(camera->Actif());
    EXPECT_EQ(camera->FichierVideo(), "Video.avi");
    EXPECT_EQ(camera->FichierImage(), "Imagen.bmp");
    EXPECT_FALSE(camera->Overlay());
    EXPECT_EQ(camera->FramesPreview(), 15);
    EXPECT_EQ(camera->FramesCaptura(), 15);
    EXPECT_TRUE(camera->HiloAparte());
    EXPECT_TRUE(camera->StrechView());
    EXPECT_FALSE(camera->TiempoActivado());
    EXPECT_EQ(camera->Secondes(), 0);
    EXPECT_EQ(camera->lmageDevice(), 0);
    EXPECT_EQ(CaptureWindow, 0U);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(CameraTest, ActivationCreatesTheWindowConnectsAppliesTheSettingsAndStartsThePreview)
{
    // Nonzero values in the four fields the connection changes, so the zeros and the 27 found
    // later must have been written by the camera. The 17 is in a field it should carry over from
    // the read.
    parametersRead.fMCIControl = 1;
    parametersRead.vKeyAbort = 0x41;
    parametersRead.fAbortLeftMouse = 1;
    parametersRead.fAbortRightMouse = 1;
    parametersRead.wNumVideoRequested = 17;
    camera->setActif(true);

    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].windowName, "KTRVideo");
    EXPECT_EQ(requests[0].style, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(requests[0].x, 0);
    EXPECT_EQ(requests[0].y, 0);
    EXPECT_EQ(requests[0].width, 9);
    EXPECT_EQ(requests[0].height, 9);
    EXPECT_NE(requests[0].parent, 0U);
    EXPECT_EQ(requests[0].id, 0);

    EXPECT_EQ(Steps(log), Join({ ConnectAndApplySettings(), StartPreview }));
    // The driver connection's setup: four fields changed, the rest as read.
    const CAPTUREPARMS& connected = *log[2].parameters;
    EXPECT_EQ(connected.fMCIControl, 0);
    EXPECT_EQ(connected.vKeyAbort, 27U);
    EXPECT_EQ(connected.fAbortLeftMouse, 0);
    EXPECT_EQ(connected.fAbortRightMouse, 0);
    EXPECT_EQ(connected.wNumVideoRequested, 17U);
    // 1,000,000 / 15 = 66,666.67 microseconds, cut to 66666.
    EXPECT_EQ(log[5].parameters->dwRequestMicroSecPerFrame, 66666U);
    EXPECT_EQ(log[7].parameters->fYield, 1);
    EXPECT_EQ(log[9].parameters->fLimitEnabled, 0);
    EXPECT_EQ(log[11].parameters->wTimeLimit, 0U);

    EXPECT_TRUE(camera->Actif());
    EXPECT_TRUE(WebcamDetected);
    EXPECT_EQ(CaptureWindow, LastWindow().Handle());
}

TEST_F(CameraTest, ActivationInOverlayStartsTheOverlayAndRemovesTheCallbacks)
{
    camera->setOverlay(true);
    // The mode is only stored here; the activation below picks the overlay from it.
    EXPECT_TRUE(log.empty()) << "setting Overlay while inactive sends nothing";
    camera->setActif(true);
    EXPECT_EQ(Steps(log), Join({ ConnectAndApplySettings(), StartOverlay }));
}

TEST_F(CameraTest, SwitchingTheViewModeWhileActiveChangesTheModeAtOnce)
{
    camera->setActif(true);
    // Drops the activation's messages, so that what remains comes from the switch alone.
    log.clear();
    camera->setOverlay(true);
    EXPECT_EQ(Steps(log), StartOverlay);
    log.clear();
    camera->setOverlay(false);
    EXPECT_EQ(Steps(log), StartPreview);
}

TEST_F(CameraTest, DeactivationRemovesTheCallbacksOnlyInPreview)
{
    struct Case {
        bool overlay;
        std::vector<Step> expected;
    };
    // In overlay the callbacks were already removed when it started, so only the disconnection is
    // left to send.
    const Case cases[] = { { false, Join({ RemoveCallbacks, Disconnect }) }, { true, Disconnect } };
    for (const Case& c : cases) {
        // Set while the camera is inactive, on the first pass and after the deactivation that ends
        // each pass, so it adds no message of its own.
        camera->setOverlay(c.overlay);
        camera->setActif(true);
        log.clear();
        camera->setActif(false);
        EXPECT_EQ(Steps(log), c.expected) << "overlay " << c.overlay;
        EXPECT_FALSE(camera->Actif());
        EXPECT_EQ(CaptureWindow, 0U);
        EXPECT_TRUE(WebcamDetected) << "deactivation leaves WebcamDetected alone";
    }
}

TEST_F(CameraTest, GrabsSendTheGrabThenTheSaveOrTheCopy)
{
    camera->setActif(true);
    camera->setFichierImage("image.bmp");
    log.clear();
    camera->GrabToFile();
    camera->GrabToClipboard();
    // Each grab sends 1085 first, so the file or the clipboard gets a fresh frame. The save
    // carries the name's address in lParam; the copy carries nothing.
    EXPECT_EQ(Steps(log),
        (std::vector<Step> { { 1085, 0, true }, { 1049, 0, false }, { 1085, 0, true }, { 1054, 0, true } }));
    EXPECT_EQ(log[1].text, "image.bmp");
}

TEST_F(CameraTest, GrabAnswersAreNotLookedAt)
{
    // Set before the activation, because the window copies the answers when it is made.
    answers[WM_CAP_GRAB_FRAME_NOSTOP] = 0;
    answers[WM_CAP_FILE_SAVEDIBA] = 0;
    answers[WM_CAP_EDIT_COPY] = 0;
    camera->setActif(true);
    log.clear();
    EXPECT_NO_THROW(camera->GrabToFile());
    EXPECT_NO_THROW(camera->GrabToClipboard());
    EXPECT_EQ(log.size(), 4U);
}

// A capture window that offers the seams: the camera's seam for the run is
// the window's own, and the panel shows the window through its display seam,
// with the driver's dialogs. The panel does not watch the camera: its loss
// and return go straight to whoever watches the window's camera seam.
TEST_F(CameraTest, AWindowWithTheSeamsIsTheRunsSourceAndThePanelShowsIt)
{
    offerSeam = true;
    camera->setActif(true);
    // The cast picks the CaptureSource part of the window. With several base classes its address
    // can differ from that of the object itself.
    ASSERT_EQ(camera->Source(), static_cast<CaptureSource*>(&LastWindow()));
    EXPECT_EQ(LastWindow().displayWatchers.size(), 1U) << "the panel's view";
    EXPECT_TRUE(LastWindow().cameraWatchers.empty()) << "nobody between the window and the run";
    EXPECT_TRUE(LastWindow().dialogsSet);

    log.clear();
    Bitmap frame;
    EXPECT_FALSE(camera->Source()->TakeFrame(frame)) << "the seam has no frame yet";
    // A size makes the bitmap non-empty, which is what TakeFrame tests. The repeated byte then
    // shows that the pixels were copied.
    LastWindow().frame = Bitmap(5, 3);
    LastWindow().frame.pixels.assign(LastWindow().frame.pixels.size(), 0x5a);
    ASSERT_TRUE(camera->Source()->TakeFrame(frame));
    EXPECT_EQ(frame.pixels, LastWindow().frame.pixels);
    EXPECT_TRUE(log.empty()) << "no message: the seam gave the frame";

    camera->setActif(false);
    EXPECT_EQ(camera->Source(), nullptr);
    // The camera no longer uses this window, but the fixture's list still holds it, so its
    // watchers can be looked at.
    EXPECT_TRUE(windows.front()->displayWatchers.empty()) << "nobody watches a window that is gone";
    EXPECT_FALSE(windows.front()->dialogsSet);
}

TEST_F(CameraTest, WithoutACaptureWindowGrabsAndDialogsDoNothing)
{
    EXPECT_NO_THROW(camera->GrabToFile());
    EXPECT_NO_THROW(camera->GrabToClipboard());
    EXPECT_NO_THROW(camera->ShowFormatDialog());
    EXPECT_NO_THROW(camera->ShowSourceDialog());
    EXPECT_TRUE(log.empty());
}

TEST_F(CameraTest, DriverDialogsAskTheCapabilitiesFirst)
{
    struct Case {
        bool hasFormat;
        bool hasSource;
    };
    for (const Case c :
        { Case { true, true }, Case { false, false }, Case { true, false }, Case { false, true } }) {
        capsRead = CAPDRIVERCAPS {};
        capsRead.fHasDlgVideoFormat = c.hasFormat ? 1 : 0;
        capsRead.fHasDlgVideoSource = c.hasSource ? 1 : 0;
        // Each case needs a new window, since the capabilities are copied into it at creation.
        camera->setActif(true);
        log.clear();

        std::string formatError;
        try {
            camera->ShowFormatDialog();
        } catch (const std::exception& error) {
            formatError = error.what();
        }
        // The 44 is the size of the capabilities structure asked for. The dialog message 1065
        // follows only if the flag is set; otherwise the query stands alone and an exception is
        // thrown.
        const std::vector<Step> format = c.hasFormat
            ? std::vector<Step> { { 1038, 44, false }, { 1065, 0, true } }
            : std::vector<Step> { { 1038, 44, false } };
        EXPECT_EQ(Steps(log), format);
        EXPECT_EQ(formatError, c.hasFormat ? "" : "Pas bon format !");

        log.clear();
        std::string sourceError;
        try {
            camera->ShowSourceDialog();
        } catch (const std::exception& error) {
            sourceError = error.what();
        }
        const std::vector<Step> source = c.hasSource
            ? std::vector<Step> { { 1038, 44, false }, { 1066, 0, true } }
            : std::vector<Step> { { 1038, 44, false } };
        EXPECT_EQ(Steps(log), source);
        EXPECT_EQ(sourceError, c.hasSource ? "" : "Pas bon !");
        EXPECT_TRUE(camera->Actif()) << "a refused dialog changes nothing";
        camera->setActif(false);
    }
}

TEST_F(CameraTest, AWindowThatCannotBeCreatedFailsTheConnection)
{
    // Starts at true so that an activation that cleared it would show. A window that cannot be
    // made says nothing about the webcam, unlike a driver that refuses.
    WebcamDetected = true;
    refuseWindow = true;
    EXPECT_EQ(ActivationError(), "Ah merde ! Pas de connection !");
    EXPECT_EQ(CaptureWindow, 0U);
    // The property keeps the requested value although the activation threw, so Actif alone does
    // not prove there is a connection.
    EXPECT_TRUE(camera->Actif());
    EXPECT_TRUE(WebcamDetected) << "unchanged";
    EXPECT_TRUE(log.empty());
}

TEST_F(CameraTest, ADriverThatRefusesLeavesTheWindowUntilTheNextDisconnect)
{
    WebcamDetected = true;
    answers[WM_CAP_DRIVER_CONNECT] = 0;
    EXPECT_EQ(ActivationError(), "ATTENTION ! Pas de webcam détectée !");
    // Nothing follows the refused connection, not even a disconnect: the window stays and its
    // handle remains in CaptureWindow.
    EXPECT_EQ(Steps(log), (std::vector<Step> { { 1034, 0, true } }));
    EXPECT_NE(CaptureWindow, 0U);
    EXPECT_TRUE(WindowFromHandle(CaptureWindow) != nullptr);
    EXPECT_TRUE(camera->Actif());
    EXPECT_FALSE(WebcamDetected);

    // Deactivation tidies up what remains.
    log.clear();
    camera->setActif(false);
    // The camera is in preview mode, so the removals are sent although this window never had a
    // callback installed.
    EXPECT_EQ(Steps(log), Join({ RemoveCallbacks, Disconnect }));
    EXPECT_EQ(CaptureWindow, 0U);
}

TEST_F(CameraTest, RefusedCaptureParametersDisconnectAndFail)
{
    answers[WM_CAP_SET_SEQUENCE_SETUP] = 0;
    EXPECT_EQ(ActivationError(), "Ah merde ! Pas de connection !");
    // The failure comes before the preview starts, so the cleanup is Disconnect without
    // RemoveCallbacks. The window is gone afterwards, unlike after a refused driver.
    EXPECT_EQ(Steps(log), Join({ { { 1034, 0, true } }, ParameterChange(), Disconnect }));
    EXPECT_EQ(CaptureWindow, 0U);
    EXPECT_TRUE(camera->Actif());
    EXPECT_FALSE(WebcamDetected);
}

TEST_F(CameraTest, UnreadableCaptureParametersStillActivate)
{
    answers[WM_CAP_GET_SEQUENCE_SETUP] = 0;
    EXPECT_EQ(ActivationError(), "");
    EXPECT_TRUE(WebcamDetected);
    // The four settings after the scale message: frame rate, yield, limit and time limit. Each is
    // now a read without its write.
    const std::vector<Step> reads(4, Step { 1089, ParmsSize, false });
    EXPECT_EQ(Steps(log),
        Join({ { { 1034, 0, true }, { 1089, ParmsSize, false }, { 1077, 1, true } }, reads, StartPreview }))
        << "nothing is written back when the read fails";
}

TEST_F(CameraTest, ARefusalAfterASuccessClearsWebcamDetectedAndALaterSuccessSetsItAgain)
{
    camera->setActif(true);
    ASSERT_TRUE(WebcamDetected);
    camera->setActif(false);
    answers[WM_CAP_DRIVER_CONNECT] = 0;
    EXPECT_EQ(ActivationError(), "ATTENTION ! Pas de webcam détectée !");
    EXPECT_FALSE(WebcamDetected);
    // The failed activation left the camera active with a window that refuses. This closes it
    // before the answers are restored for the next one.
    camera->setActif(false);
    answers.clear();
    EXPECT_EQ(ActivationError(), "");
    EXPECT_TRUE(WebcamDetected);
}

TEST_F(CameraTest, SettersWithAWindowChangeTheDriverAtOnceAndWithoutOneOnlyStore)
{
    camera->setFramesCaptura(30);
    camera->setHiloAparte(false);
    camera->setTiempoActivado(true);
    camera->setSecondes(42);
    camera->setStrechView(false);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(camera->Secondes(), 42);

    camera->setActif(true);
    // Index 3 is the scale message; the odd indexes below it are the parameter writes, as
    // ConnectAndApplySettings lays them out. 30 frames per second give 1,000,000 / 30 = 33333
    // microseconds.
    EXPECT_EQ(log[3].wParam, 0U) << "StrechView false sends capPreviewScale 0";
    EXPECT_EQ(log[5].parameters->dwRequestMicroSecPerFrame, 33333U);
    EXPECT_EQ(log[7].parameters->fYield, 0);
    EXPECT_EQ(log[9].parameters->fLimitEnabled, 1);
    EXPECT_EQ(log[11].parameters->wTimeLimit, 42U);

    log.clear();
    camera->setSecondes(7);
    camera->setStrechView(true);
    // The time limit costs a read and a write, the scale a single message, so the new limit is in
    // the write at index 1.
    ASSERT_EQ(Steps(log), Join({ ParameterChange(), { { 1077, 1, true } } }));
    EXPECT_EQ(log[1].parameters->wTimeLimit, 7U);
}

TEST_F(CameraTest, FrameRatesOfZeroOrLessKeepTheLastValidValue)
{
    for (const int bad : { 0, -5 }) {
        camera->setFramesPreview(bad);
        camera->setFramesCaptura(bad);
    }
    EXPECT_EQ(camera->FramesPreview(), 15);
    EXPECT_EQ(camera->FramesCaptura(), 15);
    // The value kept is the last valid one, 4, not the default. A stored 0 would make the interval
    // a division by zero at the activation.
    camera->setFramesPreview(4);
    camera->setFramesPreview(0);
    EXPECT_NO_THROW(camera->setActif(true));
    EXPECT_EQ(camera->FramesPreview(), 4);
    const auto rate = std::find_if(log.begin(), log.end(), [](const Received& r) { return r.msg == 1076; });
    ASSERT_NE(rate, log.end());
    // 1000 / 4 = 250 milliseconds between preview frames.
    EXPECT_EQ(rate->wParam, 250U);
}

TEST_F(CameraTest, TheDriverIndexIsSentCutTo16Bits)
{
    struct Case {
        int device;
        WPARAM sent;
    };
    // The low 16 bits are kept: 0x10002 loses its upper part and becomes 2, and -1, all bits set,
    // becomes 0xFFFF.
    for (const Case c : { Case { 3, 3 }, Case { 0x10002, 2 }, Case { -1, 0xFFFF } }) {
        camera->setlmageDevice(c.device);
        camera->setActif(true);
        EXPECT_EQ(log.front().msg, 1034U);
        EXPECT_EQ(log.front().wParam, c.sent) << c.device;
        camera->setActif(false);
        // Cleared after the deactivation, so that front() is the connect message of the next case.
        log.clear();
    }
}

TEST_F(CameraTest, AnImageFileNameLongerThan255BytesIsRefusedAndTheOldOneKept)
{
    camera->setActif(true);
    // One byte per letter, so 255 letters are exactly the longest name accepted and 256 the
    // shortest refused.
    const QString longest(255, QLatin1Char('a'));
    camera->setFichierImage(longest);
    EXPECT_THROW(camera->setFichierImage(QString(256, QLatin1Char('b'))), std::exception);
    EXPECT_EQ(camera->FichierImage(), longest);
    try {
        camera->setFichierImage(QString(300, QLatin1Char('c')));
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("255"), std::string::npos) << error.what();
    }
    log.clear();
    camera->GrabToFile();
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[1].text, longest.toStdString());
}

TEST_F(CameraTest, ActivatingAnActiveCameraClosesTheFirstWindowBeforeOpeningAnother)
{
    camera->setActif(true);
    // Saved now because the second activation overwrites CaptureWindow.
    const HWND first = CaptureWindow;
    log.clear();
    camera->setActif(true);
    // The whole closing sequence comes before the new connection, so the two windows are never
    // connected to the driver at once.
    EXPECT_EQ(Steps(log), Join({ RemoveCallbacks, Disconnect, ConnectAndApplySettings(), StartPreview }));
    EXPECT_EQ(WindowFromHandle(first), nullptr);
    EXPECT_NE(CaptureWindow, first);
    EXPECT_TRUE(camera->Actif());
}

TEST_F(CameraTest, CallbacksRaiseTheEventsWithTheWindowTheyWereGiven)
{
    camera->setActif(true);
    RecordingWindow& window = LastWindow();
    // Looks up the function as the window received it; at() throws if that callback was never
    // installed.
    const auto callback = [&](UINT msg) { return window.lastCallback.at(msg); };
    // Not the window's own handle: 0x4321 is 17185, the number expected in the events, so a
    // handler must be given the handle passed to the callback.
    const HWND handle = 0x4321;

    // Without handlers the callbacks still answer, and raise nothing.
    EXPECT_EQ(reinterpret_cast<CAPCONTROLCALLBACK>(callback(1109))(handle, 5), 1);
    reinterpret_cast<CAPSTATUSCALLBACKA>(callback(1027))(handle, 7, "status");

    std::vector<std::string> events;
    camera->OnStatus = [&](TCamera* sender, std::uint32_t hnd, std::int32_t id, const char* text) {
        EXPECT_EQ(sender, camera.get());
        events.push_back("status " + std::to_string(hnd) + " " + std::to_string(id) + " " + text);
    };
    camera->OnError = [&](TCamera*, std::uint32_t hnd, std::int32_t id, const char* text) {
        events.push_back("error " + std::to_string(hnd) + " " + std::to_string(id) + " " + text);
    };
    camera->OnControl = [&](TCamera*, std::uint32_t hnd, std::int32_t state) {
        events.push_back("control " + std::to_string(hnd) + " " + std::to_string(state));
    };
    camera->OnYield = [&](TCamera*, std::uint32_t hnd) { events.push_back("yield " + std::to_string(hnd)); };
    VIDEOHDR frame;
    camera->OnFrame = [&](TCamera*, std::uint32_t hnd, PVIDEOHDR header) {
        EXPECT_EQ(header, &frame);
        events.push_back("frame " + std::to_string(hnd));
    };
    camera->OnVideoStream = [&](TCamera*, std::uint32_t hnd, PVIDEOHDR header) {
        EXPECT_EQ(header, &frame);
        events.push_back("stream " + std::to_string(hnd));
    };
    WAVEHDR wave;
    camera->OnWaveStream = [&](TCamera*, std::uint32_t hnd, PWaveHdr header) {
        EXPECT_EQ(header, &wave);
        events.push_back("wave " + std::to_string(hnd));
    };

    // Includes a negative code, which has to arrive as -3 and not as a large unsigned number.
    for (const int code : { 0, 1, -3, 1001 })
        reinterpret_cast<CAPSTATUSCALLBACKA>(callback(1027))(handle, code, "texte é");
    reinterpret_cast<CAPERRORCALLBACKA>(callback(1026))(handle, 418, "erreur");
    EXPECT_EQ(reinterpret_cast<CAPCONTROLCALLBACK>(callback(1109))(handle, 2), 1);
    reinterpret_cast<CAPYIELDCALLBACK>(callback(1028))(handle);
    reinterpret_cast<CAPVIDEOCALLBACK>(callback(1029))(handle, &frame);
    reinterpret_cast<CAPVIDEOCALLBACK>(callback(1030))(handle, &frame);
    reinterpret_cast<CAPWAVECALLBACK>(callback(1031))(handle, &wave);

    const std::vector<std::string> expected { "status 17185 0 texte é", "status 17185 1 texte é",
        "status 17185 -3 texte é", "status 17185 1001 texte é", "error 17185 418 erreur", "control 17185 2",
        "yield 17185", "frame 17185", "stream 17185", "wave 17185" };
    // One comparison checks the arguments, the order and that each callback raised its event once.
    EXPECT_EQ(events, expected);
}

TEST_F(CameraTest, DestroyingAnActiveCameraDeactivatesItAndAnInactiveOneSendsNothing)
{
    camera->setActif(true);
    log.clear();
    camera.reset();
    EXPECT_EQ(Steps(log), Join({ RemoveCallbacks, Disconnect }));
    EXPECT_EQ(CaptureWindow, 0U);

    log.clear();
    camera = std::make_unique<TCamera>(&owner);
    camera.reset();
    EXPECT_TRUE(log.empty());
}

TEST_F(CameraTest, PaintingPutsTheCaptureWindowOverThePanel)
{
    camera->setActif(true);
    // The activation may already have placed the window, so only a rise above this count proves
    // anything.
    const int before = LastWindow().boundsSet;
    // QWidget::grab renders the widget at once, without it being shown, and so runs its painting
    // code inside this call.
    camera->grab();
    EXPECT_GT(LastWindow().boundsSet, before);
}
} // namespace
