#include "netcam/FfmpegNetworkStream.h"

#include "netcam/JpegFrame.h"

#include "video/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* RefusedLoginText = "La caméra refuse l'identifiant ou le mot de passe";
// Someone whose last two takes came within this of each other, the last one
// within this of now, follows the camera (a live view): every frame is then
// decoded as it comes, off the caller's thread. A tick's single take (once a
// second, say) follows nothing: the frames after it are decoded only as far
// as the next take needs them.
constexpr auto FollowingWindow = std::chrono::milliseconds(250);
// Between two single pictures fetched while nobody follows, so that a lost
// camera is still noticed and a tick finds a recent picture.
constexpr auto IdleFetchPause = std::chrono::milliseconds(400);
// Between two single pictures fetched for someone following the camera.
constexpr auto FollowingFetchPause = std::chrono::milliseconds(50);
// About the longest a take decodes the packets of an inter-coded stream that
// waited for it, and the most that wait whatever their pace.
constexpr auto PendingDecodeBudget = std::chrono::milliseconds(40);
constexpr std::size_t MaxPendingPackets = 60;

struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// FFmpeg's own messages name addresses and servers' answers; what the user
// needs is said through Status, so the module keeps the library quiet.
void SilentLog(void*, int, const char*, va_list) { }

bool UnreservedInUserInfo(unsigned char c)
{
    return std::isalnum(c) != 0 || std::strchr("-._~!$&'()*+,;=", c) != nullptr;
}

std::string PercentEncoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if (UnreservedInUserInfo(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// The calling thread's CPU time: the decoder's pace is its work, not the
// time other processes took from it.
std::int64_t ThreadCpuMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t { now.tv_sec } * 1000000 + now.tv_nsec / 1000;
}

std::string FfmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

class FfmpegNetworkStream final : public NetworkStream {
public:
    explicit FfmpegNetworkStream(NetworkStreamRequest request)
        : request(std::move(request))
        , url(AddressWithLogin(this->request.address, this->request.user, this->request.password))
    {
        this->request.password.clear();
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_callback(SilentLog); });
        thread = std::thread([this] { Run(); });
    }

    ~FfmpegNetworkStream() override
    {
        stopping = true;
        thread.join();
    }

    NetworkStreamStatus Status() const override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        NetworkStreamStatus status;
        status.state = state;
        status.failure = failure;
        status.refusedLogin = refusedLogin;
        status.frames = frames;
        status.decodedFrames = decodedFrames;
        if (frames > 0)
            status.newestAgeMs
                = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - newestAt).count();
        status.frameIntervalMs = intervalMs;
        status.width = width;
        status.height = height;
        return status;
    }

    std::uint64_t TakeNewest(NetworkPicture& picture) override
    {
        const std::lock_guard<std::mutex> taking(takeMutex);
        CatchUp();
        PacketPtr packet;
        FramePtr frame;
        std::uint64_t number = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            previousTake = lastTake;
            lastTake = Clock::now();
            if (keptPacket && keptPacketNumber > frameNumber) {
                packet.reset(av_packet_clone(keptPacket.get()));
                if (!packet)
                    return 0;
                number = keptPacketNumber;
            } else if (frameNumber > 0 && newestIsPicture) {
                picture.width = newestPicture.width;
                picture.height = newestPicture.height;
                picture.bgr = newestPicture.bgr;
                return frameNumber;
            } else if (newestFrame) {
                frame.reset(av_frame_alloc());
                if (!frame || av_frame_ref(frame.get(), newestFrame.get()) < 0)
                    return 0;
                number = frameNumber;
            }
        }
        // Into a buffer of our own first: `picture` stays untouched on failure.
        const bool converted = packet ? DecodeIntra(*packet, takingPicture)
                                      : frame && Convert(*frame, takingPicture);
        if (number == 0 || !converted)
            return 0;
        NoteSize(takingPicture.width, takingPicture.height);
        std::swap(picture, takingPicture);
        return number;
    }

private:
    static int Interrupt(void* opaque)
    {
        const auto* self = static_cast<const FfmpegNetworkStream*>(opaque);
        return self->stopping || Clock::now().time_since_epoch().count() > self->deadline ? 1 : 0;
    }

    void WaitAtMost(Clock::duration wait) { deadline = (Clock::now() + wait).time_since_epoch().count(); }

    void Fail(std::string text, bool login = false)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (state == NetworkStreamStatus::State::Failed)
            return;
        state = NetworkStreamStatus::State::Failed;
        failure = std::move(text);
        refusedLogin = login;
    }

    // Why an opening or a read ended, in the user's words.
    void FailWith(int error)
    {
        if (error == AVERROR_HTTP_UNAUTHORIZED || error == AVERROR_HTTP_FORBIDDEN) {
            Fail(RefusedLoginText, true);
        } else if (error == AVERROR_EXIT) {
            const std::uint64_t received = FramesReceived();
            Fail(received == 0 ? "la caméra ne répond pas"
                               : "la caméra n'envoie plus d'images");
        } else if (error == AVERROR_EOF || error == AVERROR(ECONNRESET) || error == AVERROR(EPIPE)
            || (error == AVERROR_INVALIDDATA && FramesReceived() > 0)) {
            // A stream cut short in the middle of a frame reads as invalid data.
            Fail("la caméra a fermé la connexion");
        } else if (error == AVERROR_HTTP_NOT_FOUND) {
            Fail("adresse inconnue de la caméra (404)");
        } else if (error == AVERROR(ECONNREFUSED)) {
            Fail("connexion refusée");
        } else {
            Fail(FfmpegErrorText(error));
        }
    }

    std::uint64_t FramesReceived() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    bool OpenInput()
    {
        input.reset();
        AVFormatContext* context = avformat_alloc_context();
        if (context == nullptr) {
            Fail(FfmpegErrorText(AVERROR(ENOMEM)));
            return false;
        }
        context->interrupt_callback.callback = Interrupt;
        context->interrupt_callback.opaque = this;
        AVDictionary* options = nullptr;
        // The scheme in any case, as the driver accepts it ("RTSP://...").
        if (request.address.size() >= 7 && strncasecmp(request.address.c_str(), "rtsp://", 7) == 0)
            av_dict_set(&options, "rtsp_transport", "tcp", 0);
        av_dict_set(&options, "user_agent", "Torvelle", 0);
        const std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> freeOptions(
            &options, [](AVDictionary** dictionary) { av_dict_free(dictionary); });
        // On failure avformat_open_input frees the context itself.
        const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
        if (opened < 0) {
            if (!stopping)
                FailWith(opened);
            return false;
        }
        input.reset(context);
        return true;
    }

    bool OpenDecoder()
    {
        const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) {
            Fail("la caméra n'envoie pas de vidéo");
            return false;
        }
        videoIndex = index;
        const AVCodecParameters* parameters = input->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr) {
            Fail(std::string("format vidéo non pris en charge : ") + avcodec_get_name(parameters->codec_id));
            return false;
        }
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
        intraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
        jpegFrames = parameters->codec_id == AV_CODEC_ID_MJPEG;
        decoder.reset(avcodec_alloc_context3(codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0) {
            Fail(FfmpegErrorText(AVERROR(ENOMEM)));
            return false;
        }
        decoder->thread_count = intraOnly ? 1 : std::max(1, request.decoderThreads);
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        const int opened = avcodec_open2(decoder.get(), codec, nullptr);
        if (opened < 0) {
            Fail(FfmpegErrorText(opened));
            return false;
        }
        return true;
    }

    bool Following() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return previousTake.time_since_epoch().count() != 0 && lastTake - previousTake < FollowingWindow
            && Clock::now() - lastTake < FollowingWindow;
    }

    // A frame came: counted, timed, and the first one told.
    std::uint64_t NoteArrival()
    {
        std::uint64_t number = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const Clock::time_point now = Clock::now();
            if (frames > 0 && !snapshot) {
                const int gapMs = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - newestAt).count());
                intervalMs = intervalMs == 0 ? gapMs : (intervalMs * 7 + gapMs) / 8;
            }
            newestAt = now;
            number = ++frames;
            state = NetworkStreamStatus::State::Streaming;
        }
        if (number == 1 && request.firstFrame)
            request.firstFrame();
        return number;
    }

    void NoteSize(int frameWidth, int frameHeight)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        width = frameWidth;
        height = frameHeight;
    }

    // The newest frame of an inter-coded stream, converted when taken.
    void KeepDecoded(AVFrame& frame, std::uint64_t number)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (number <= frameNumber)
            return;
        if (!newestFrame)
            newestFrame.reset(av_frame_alloc());
        if (!newestFrame)
            return;
        av_frame_unref(newestFrame.get());
        if (av_frame_ref(newestFrame.get(), &frame) < 0)
            return;
        frameNumber = number;
        newestIsPicture = false;
        width = frame.width;
        height = frame.height;
    }

    // The newest frame of an intra-only stream, decoded for someone following
    // the camera; `decodedPicture` takes the buffer it replaces.
    void KeepPicture(NetworkPicture& decodedPicture, std::uint64_t number)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (number <= frameNumber)
            return;
        std::swap(newestPicture, decodedPicture);
        frameNumber = number;
        newestIsPicture = true;
        width = newestPicture.width;
        height = newestPicture.height;
    }

    // An intra-only frame into blue-green-red rows: a Motion JPEG one by
    // libjpeg, anything else (and what libjpeg refuses) by FFmpeg's decoder.
    bool DecodeIntra(const AVPacket& packet, NetworkPicture& picture)
    {
        if (jpegFrames && DecodeJpegFrame(packet.data, static_cast<std::size_t>(packet.size), picture)) {
            CountDecoded();
            return true;
        }
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return false;
        {
            const std::lock_guard<std::mutex> lock(decodeMutex);
            if (avcodec_send_packet(decoder.get(), &packet) < 0)
                return false;
            // An intra-only decoder gives the packet's frame at once; the
            // next call, which would empty `frame` first, is not made.
            if (avcodec_receive_frame(decoder.get(), frame.get()) != 0)
                return false;
        }
        CountDecoded();
        return Convert(*frame, picture);
    }

    void CountDecoded()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++decodedFrames;
    }

    bool Convert(const AVFrame& frame, NetworkPicture& picture)
    {
        if (frame.width <= 0 || frame.height <= 0)
            return false;
        const std::lock_guard<std::mutex> lock(scaleMutex);
        scale.reset(sws_getCachedContext(scale.release(), frame.width, frame.height,
            static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
            nullptr, nullptr, nullptr));
        if (!scale)
            return false;
        const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 3;
        picture.bgr.resize(rowBytes * static_cast<std::size_t>(frame.height));
        std::uint8_t* const destination[4] = { picture.bgr.data(), nullptr, nullptr, nullptr };
        const int destinationStride[4] = { static_cast<int>(rowBytes), 0, 0, 0 };
        if (sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, destination, destinationStride)
            != frame.height)
            return false;
        picture.width = frame.width;
        picture.height = frame.height;
        return true;
    }

    // An intra-only frame (Motion JPEG): kept as it came, decoded at once
    // only for someone following the camera.
    void ReceiveIntraOnly(AVPacket& packet)
    {
        const std::uint64_t number = NoteArrival();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!keptPacket)
                keptPacket.reset(av_packet_alloc());
            if (!keptPacket)
                return;
            av_packet_unref(keptPacket.get());
            av_packet_move_ref(keptPacket.get(), &packet);
            keptPacketNumber = number;
        }
        if (!Following())
            return;
        PacketPtr copy;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (keptPacketNumber != number)
                return;
            copy.reset(av_packet_clone(keptPacket.get()));
        }
        if (copy && DecodeIntra(*copy, followedPicture))
            KeepPicture(followedPicture, number);
    }

    // An inter-coded stream (H.264, H.265): every frame that is taken is
    // decoded, and so are those it is coded from, in order from a key frame.
    // While nobody follows the camera the packets since the decoder's last
    // one wait (`pending`), up to what a take decodes in about
    // PendingDecodeBudget; a key frame drops those still waiting, which
    // nobody took. A tick a second over a camera with a key frame a second
    // thus decodes about half its frames, a tick a minute almost none. Until
    // a first frame decodes, and for someone following, every packet is
    // decoded as it comes.
    bool ReceiveInterCoded(AVPacket& packet)
    {
        const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
        PacketPtr own(av_packet_alloc());
        if (!own) {
            Fail(FfmpegErrorText(AVERROR(ENOMEM)));
            return false;
        }
        av_packet_move_ref(own.get(), &packet);
        const std::lock_guard<std::mutex> lock(decodeMutex);
        const bool started = FramesReceived() > 0;
        // Counted as it comes once frames decode; the first when it decodes.
        const std::uint64_t number = started ? NoteArrival() : 0;
        const std::size_t limit = started && !Following() ? PendingLimit() : 0;
        if (key && limit > 0 && !pending.empty()) {
            pending.clear();
            avcodec_flush_buffers(decoder.get());
        }
        pending.push_back({ std::move(own), number });
        if (pending.size() <= limit)
            return true;
        return DecodePending();
    }

    // How many packets may wait: as many as decode in PendingDecodeBudget at
    // the pace measured so far, none before that pace is known.
    std::size_t PendingLimit() const
    {
        if (decodedPackets < 8 || decodeMicroseconds <= 0)
            return 0;
        const auto budget = std::chrono::duration_cast<std::chrono::microseconds>(PendingDecodeBudget).count();
        return std::min<std::size_t>(MaxPendingPackets, static_cast<std::size_t>(budget / decodeMicroseconds));
    }

    // Sends the waiting packets to the decoder and keeps the newest frame;
    // under decodeMutex, on the stream's thread or a taker's. False, with the
    // stream failed, when the decoder fails for good.
    bool DecodePending()
    {
        bool working = true;
        for (PendingPacket& waiting : pending) {
            const std::int64_t start = ThreadCpuMicroseconds();
            const int sent = avcodec_send_packet(decoder.get(), waiting.packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                Fail(FfmpegErrorText(sent));
                working = false;
                break;
            }
            while (avcodec_receive_frame(decoder.get(), decoded.get()) == 0) {
                CountDecoded();
                const std::uint64_t number = waiting.number != 0 ? waiting.number : NoteArrival();
                KeepDecoded(*decoded, number);
                av_frame_unref(decoded.get());
            }
            const std::int64_t took = ThreadCpuMicroseconds() - start;
            decodeMicroseconds = decodeMicroseconds == 0 ? took : (decodeMicroseconds * 7 + took) / 8;
            ++decodedPackets;
        }
        pending.clear();
        return working;
    }

    // The packets still waiting decoded for a taker.
    void CatchUp()
    {
        const std::lock_guard<std::mutex> lock(decodeMutex);
        if (!intraOnly && !pending.empty())
            DecodePending();
    }

    // A single picture was read to its end: after a pause, the next one.
    bool FetchAgain()
    {
        const Clock::time_point start = Clock::now();
        while (!stopping && Clock::now() - start < (Following() ? FollowingFetchPause : IdleFetchPause))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stopping)
            return false;
        WaitAtMost(std::chrono::milliseconds(request.openTimeoutMs));
        return OpenInput();
    }

    void Run()
    {
        const Clock::time_point firstFrameBy = Clock::now() + std::chrono::milliseconds(request.openTimeoutMs);
        deadline = firstFrameBy.time_since_epoch().count();
        if (!OpenInput() || !OpenDecoder())
            return;
        const char* formatName = input->iformat != nullptr ? input->iformat->name : "";
        // A single picture per request (a .jpg address, or a reply of one
        // picture): read by the image demuxers.
        snapshot = std::strcmp(formatName, "image2") == 0 || std::strstr(formatName, "_pipe") != nullptr;
        PacketPtr packet(av_packet_alloc());
        decoded.reset(av_frame_alloc());
        if (!packet || !decoded) {
            Fail(FfmpegErrorText(AVERROR(ENOMEM)));
            return;
        }
        while (!stopping) {
            if (FramesReceived() == 0 && !snapshot)
                deadline = firstFrameBy.time_since_epoch().count();
            else if (!snapshot)
                WaitAtMost(std::chrono::milliseconds(request.readTimeoutMs));
            const int read = av_read_frame(input.get(), packet.get());
            if (stopping)
                return;
            if (read < 0) {
                if (snapshot && read == AVERROR_EOF && FramesReceived() > 0) {
                    if (!FetchAgain())
                        return;
                    continue;
                }
                FailWith(read);
                return;
            }
            if (packet->stream_index != videoIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            if (intraOnly) {
                ReceiveIntraOnly(*packet);
                av_packet_unref(packet.get());
            } else if (!ReceiveInterCoded(*packet)) {
                return;
            }
        }
    }

    NetworkStreamRequest request;
    // The address with the login in it: given to FFmpeg, never shown.
    const std::string url;
    std::atomic<bool> stopping { false };
    // When the wait under way ends (steady clock ticks).
    std::atomic<Clock::rep> deadline { 0 };

    // The stream's thread alone.
    InputPtr input;
    int videoIndex = -1;
    bool snapshot = false;
    // An inter-coded stream's frame being received (under decodeMutex).
    FramePtr decoded;

    // The stream thread's picture decoded for someone following the camera.
    NetworkPicture followedPicture;

    // The decoder, shared under decodeMutex by the stream's thread and the
    // takers (set before the first packet), with what an inter-coded stream
    // has waiting for it and the pace it decodes at.
    CodecContextPtr decoder;
    struct PendingPacket {
        PacketPtr packet;
        std::uint64_t number; // 0: counted when it decodes (the first frame)
    };
    std::vector<PendingPacket> pending;
    std::int64_t decodeMicroseconds = 0;
    std::uint64_t decodedPackets = 0;
    bool intraOnly = false;
    bool jpegFrames = false;
    std::mutex decodeMutex;

    // The takers' picture being made.
    std::mutex takeMutex;
    NetworkPicture takingPicture;
    // The conversion of FFmpeg's frames (a taker's or the stream thread's).
    std::mutex scaleMutex;
    ScaleContextPtr scale;

    mutable std::mutex mutex;
    NetworkStreamStatus::State state = NetworkStreamStatus::State::Connecting;
    std::string failure;
    bool refusedLogin = false;
    std::uint64_t frames = 0;
    std::uint64_t decodedFrames = 0;
    Clock::time_point newestAt;
    int intervalMs = 0;
    int width = 0;
    int height = 0;
    PacketPtr keptPacket;
    std::uint64_t keptPacketNumber = 0;
    // The newest decoded frame, number frameNumber: in blue-green-red rows
    // (newestIsPicture) or as FFmpeg gave it, converted when taken.
    NetworkPicture newestPicture;
    FramePtr newestFrame;
    bool newestIsPicture = false;
    std::uint64_t frameNumber = 0;
    Clock::time_point lastTake;
    Clock::time_point previousTake; // the take before lastTake

    std::thread thread;
};
} // namespace

std::string AddressWithLogin(const std::string& address, const std::string& user, const std::string& password)
{
    if (user.empty() && password.empty())
        return address;
    const AddressLogin present = FindAddressLogin(address);
    if (!present.scheme)
        return address;
    std::string login = PercentEncoded(user);
    if (!password.empty())
        login += ':' + PercentEncoded(password);
    return address.substr(0, present.begin) + login + '@' + address.substr(present.end);
}

std::unique_ptr<NetworkStream> OpenFfmpegNetworkStream(const NetworkStreamRequest& request)
{
    return std::make_unique<FfmpegNetworkStream>(request);
}
