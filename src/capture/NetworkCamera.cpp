/*
 * Presents a network stream, opened through a module loaded at run time, as a capture driver.
 * ReadFrame and KeepUp fetch the stream's status and pass it to Judge, which closes the stream
 * once it has failed or its frames are too old. A failed camera is never revived: its Reopener
 * starts fresh streams, one at a time, and a new NetworkCamera takes over the one that delivers.
 * The look-now call must be set before the Reopener is taken, because the Reopener copies it.
 */
#include "capture/NetworkCamera.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>

namespace {
constexpr const char* ConnectingText = "connexion en cours";

std::string LowerCase(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which
    // non-ASCII bytes become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The request with the call that tells, on the user-interface thread, that a
// first frame came: the stream's thread only posts it.
NetworkStreamRequest WithFirstFrameNotice(NetworkStreamRequest request, std::function<void()> notice)
{
    if (!notice) {
        request.firstFrame = nullptr;
        return request;
    }
    request.firstFrame = [notice = std::move(notice)] {
        // Without an application object there is no thread to post to, and the notice is dropped.
        // Otherwise the call is queued to the thread that object lives in.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, notice, Qt::QueuedConnection);
    };
    return request;
}

// A camera that failed, connecting again in the background: each look checks
// the attempt under way, starts another when it failed or there is none, and
// gives the camera back once a frame came.
struct ReturnAttempt {
    NetworkStreamOpener open;
    NetworkStreamRequest request;
    std::unique_ptr<NetworkStream> stream;
    // Copied from the failed camera; may be empty, so it is tested before the call.
    std::function<void()> lookNow;
};

std::unique_ptr<CaptureDriver> LookAgain(const std::shared_ptr<ReturnAttempt>& attempt, std::string& error)
{
    if (attempt->stream) {
        const NetworkStreamStatus status = attempt->stream->Status();
        // Moving the stream out empties the attempt, so a further look would open a new one. A
        // stream whose newest frame is too old is not handed over; it is kept and reported as
        // still connecting.
        if (status.state == NetworkStreamStatus::State::Streaming
            && status.newestAgeMs <= StaleFrameLimitMs(status.frameIntervalMs))
            return std::make_unique<NetworkCamera>(attempt->open, attempt->request, std::move(attempt->stream));
        if (status.state != NetworkStreamStatus::State::Failed) {
            error = ConnectingText;
            return nullptr;
        }
        error = status.failure;
        attempt->stream.reset();
    }
    // The notice may outlive this attempt: it holds it weakly, and looks
    // through the window's own call, which the window guards itself.
    const std::weak_ptr<ReturnAttempt> weak = attempt;
    // If the opener gives null, the next look finds no stream and simply opens again.
    attempt->stream = attempt->open(WithFirstFrameNotice(attempt->request, [weak] {
        if (const std::shared_ptr<ReturnAttempt> alive = weak.lock()) {
            if (alive->lookNow)
                alive->lookNow();
        }
    }));
    // After a failed attempt, error still holds that attempt's reason, which is kept in place of
    // the general text.
    if (error.empty())
        error = ConnectingText;
    return nullptr;
}
} // namespace

// Loads a module on the first call for its path and remembers its entry point; the lock guards
// that table. A failed load is not remembered, so a later call tries again.
NetworkStreamOpener LoadNetworkModule(const std::string& path, std::string& error)
{
    static std::mutex mutex;
    static std::map<std::string, OpenNetworkStreamEntry> loaded;
    const std::lock_guard<std::mutex> lock(mutex);
    OpenNetworkStreamEntry entry = nullptr;
    if (const auto found = loaded.find(path); found != loaded.end()) {
        entry = found->second;
    } else {
        // Kept loaded: streams of it may live until the process ends.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            error = "module des caméras réseau introuvable : " + std::string(why != nullptr ? why : path);
            return {};
        }
        entry = reinterpret_cast<OpenNetworkStreamEntry>(::dlsym(module, OpenNetworkStreamSymbol));
        if (entry == nullptr) {
            error = "module des caméras réseau invalide : " + path;
            return {};
        }
        loaded.emplace(path, entry);
    }
    // The entry answers a raw pointer, and the unique_ptr takes ownership of it.
    return [entry](const NetworkStreamRequest& request) { return std::unique_ptr<NetworkStream>(entry(request)); };
}

bool IsNetworkCameraAddress(const std::string& text)
{
    const std::string lower = LowerCase(text.substr(0, 8));
    return lower.rfind("rtsp://", 0) == 0 || lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

std::string AddressWithoutLogin(const std::string& address)
{
    const AddressLogin login = FindAddressLogin(address);
    return address.substr(0, login.begin) + address.substr(login.end);
}

// Twice the frame interval, but at least two seconds: 40 ms gives 2000, 3000 ms gives 6000, and a
// negative interval counts as 0.
int StaleFrameLimitMs(int frameIntervalMs)
{
    return std::max(2000, 2 * std::max(0, frameIntervalMs));
}

int NetworkDecoderThreads()
{
    // hardware_concurrency may answer 0 when the count is unknown; that gives one thread, as four
    // or fewer do.
    return std::thread::hardware_concurrency() > 4 ? 2 : 1;
}

NetworkCamera::NetworkCamera(NetworkStreamOpener open, NetworkStreamRequest request)
    : open(std::move(open))
    , request(std::move(request))
    , heldFrameFrom(std::chrono::steady_clock::now())
{
    stream = this->open(WithFirstFrameNotice(this->request, nullptr));
    // The constructor does not throw here: the camera exists but is failed, so the first read
    // answers Failed and FailureText gives the reason.
    if (!stream) {
        failed = true;
        failure = "la caméra réseau ne peut pas être ouverte";
    }
}

// Takes over a stream that a look has already found delivering, so its connection is kept rather
// than opened again.
NetworkCamera::NetworkCamera(
    NetworkStreamOpener open, NetworkStreamRequest request, std::unique_ptr<NetworkStream> stream)
    : open(std::move(open))
    , request(std::move(request))
    , stream(std::move(stream))
    , heldFrameFrom(std::chrono::steady_clock::now())
{
}

NetworkCamera::~NetworkCamera() = default;

std::string NetworkCamera::Name() const
{
    return AddressWithoutLogin(request.address);
}

std::vector<FrameSize> NetworkCamera::FrameSizes()
{
    const FrameSize current = CurrentFrameSize();
    if (current.width <= 0)
        return {};
    return { current };
}

FrameSize NetworkCamera::CurrentFrameSize() const
{
    // The size of the last picture taken wins and outlives the stream; until one is taken, the
    // stream's reported size is used.
    if (size.width > 0 || !stream)
        return size;
    const NetworkStreamStatus status = stream->Status();
    return { status.width, status.height };
}

bool NetworkCamera::SetFrameSize(FrameSize wanted, std::string& error)
{
    if (wanted == CurrentFrameSize())
        return true;
    error = "Une caméra réseau envoie ses images à la taille qu'elle choisit";
    return false;
}

std::vector<DriverControl> NetworkCamera::Controls()
{
    return {};
}

bool NetworkCamera::SetControl(std::uint32_t, std::int32_t, std::string& error)
{
    error = "Une caméra réseau ne se règle pas d'ici";
    return false;
}

// Failure is final: the first reason is kept and later calls answer false. The age counts only
// once a frame has come, so a camera still connecting is not taken for a silent one. With a 40 ms
// interval, an age of 2001 ms fails and is reported as 2 s. After a false answer the stream is
// gone and must not be used.
bool NetworkCamera::Judge(const NetworkStreamStatus& status)
{
    if (failed)
        return false;
    const std::string shown = " (" + Name() + ")";
    if (status.state == NetworkStreamStatus::State::Failed) {
        failure = status.failure + shown;
    } else if (status.frames > 0 && status.newestAgeMs > StaleFrameLimitMs(status.frameIntervalMs)) {
        failure = "plus aucune image depuis " + std::to_string(status.newestAgeMs / 1000) + " s" + shown;
    } else {
        return true;
    }
    failed = true;
    // Closed at once: the connection goes with it.
    stream.reset();
    return false;
}

FrameResult NetworkCamera::ReadFrame(Bitmap& frame, int waitMs)
{
    if (failed || !stream)
        return FrameResult::Failed;
    NetworkStreamStatus status = stream->Status();
    // A grab waits for the first frame as for a webcam's.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    // Blocks the calling thread in 10 ms steps. A waitMs of 0 or less skips the loop, and a stream
    // that fails meanwhile ends it early, leaving Judge to record the reason.
    while (status.state == NetworkStreamStatus::State::Connecting && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        status = stream->Status();
    }
    if (!Judge(status))
        return FrameResult::Failed;
    // Spares the TakeNewest call when the frame count has not moved since the last picture taken.
    if (status.frames == 0 || status.frames == taken)
        return FrameResult::NoNewFrame;
    const std::uint64_t number = stream->TakeNewest(picture);
    if (number == 0) {
        // Frames come that cannot be decoded: the window's frame stays until
        // it is as old as a silent camera's would be, and then the camera
        // fails rather than give it again.
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - heldFrameFrom);
        if (held.count() > StaleFrameLimitMs(status.frameIntervalMs)) {
            failed = true;
            failure = "les images de la caméra sont illisibles (" + Name() + ")";
            stream.reset();
            return FrameResult::Failed;
        }
        return FrameResult::NoNewFrame;
    }
    // The count may have moved while TakeNewest still gives the picture already handed out, so its
    // own number is compared too.
    if (number == taken)
        return FrameResult::NoNewFrame;
    taken = number;
    // Dates the frame from its arrival, not from this read: an age of 300 ms puts the start 300 ms
    // back, so that time counts towards the limit for undecodable frames.
    heldFrameFrom = std::chrono::steady_clock::now()
        - std::chrono::milliseconds(std::max<std::int64_t>(0, status.newestAgeMs));
    size = { picture.width, picture.height };
    frame.width = picture.width;
    frame.height = picture.height;
    frame.format = PixelFormat::pf24bit;
    frame.palette.clear();
    // The picture's buffer becomes the frame's; the frame's old one takes
    // the next picture.
    frame.pixels.swap(picture.bgr);
    return FrameResult::NewFrame;
}

// Checks the status without taking a picture, so a working camera answers NoNewFrame even when
// frames have come.
FrameResult NetworkCamera::KeepUp(Bitmap&)
{
    if (failed || !stream)
        return FrameResult::Failed;
    return Judge(stream->Status()) ? FrameResult::NoNewFrame : FrameResult::Failed;
}

int NetworkCamera::KeepUpIntervalMs() const
{
    // Frequent enough to notice a silent camera soon, as the limit in StaleFrameLimitMs is never
    // below 2000 ms.
    return 500;
}

std::string NetworkCamera::FailureText() const
{
    return failure;
}

// Copies everything a new connection needs, so the function still works once this camera is
// destroyed. Copies of that function share one attempt, and with it the stream being connected.
DriverReopener NetworkCamera::Reopener() const
{
    auto attempt = std::make_shared<ReturnAttempt>();
    attempt->open = open;
    attempt->request = request;
    attempt->lookNow = lookNow;
    return [attempt](std::string& error) { return LookAgain(attempt, error); };
}

void NetworkCamera::SetLookNow(std::function<void()> look)
{
    lookNow = std::move(look);
}

// Passes an empty opener on, which makes Open load the module when first needed.
NetworkCameraList::NetworkCameraList(
    std::string modulePath, std::string address, std::string user, std::string password)
    : NetworkCameraList(NetworkStreamOpener(), std::move(address), std::move(user), std::move(password))
{
    this->modulePath = std::move(modulePath);
}

NetworkCameraList::NetworkCameraList(
    NetworkStreamOpener open, std::string address, std::string user, std::string password)
    : open(std::move(open))
{
    request.address = std::move(address);
    request.user = std::move(user);
    request.password = std::move(password);
    request.decoderThreads = NetworkDecoderThreads();
}

std::string NetworkCameraList::Description() const
{
    return "la caméra réseau " + AddressWithoutLogin(request.address);
}

std::unique_ptr<CaptureDriver> NetworkCameraList::Open(int index, std::string& error)
{
    // The address stands for a single camera, so only index 0 exists.
    if (index != 0) {
        error = "Pas de pilote de capture n° " + std::to_string(index);
        return nullptr;
    }
    // The loaded opener is kept for later calls; a failed load leaves it empty, so the next Open
    // tries again.
    if (!open) {
        open = LoadNetworkModule(modulePath, error);
        if (!open)
            return nullptr;
    }
    return std::make_unique<NetworkCamera>(open, request);
}
