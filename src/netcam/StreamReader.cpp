/*
 * Takes one camera connection from opening to failure on a single thread. Run sets a deadline,
 * opens the input, starts the receiver on the video found, then loops over packets until a stop,
 * an error or a refusal. The atomics stopping and deadline are what Interrupt looks at from inside
 * FFmpeg's blocking calls, so a deadline has to be set before each stretch of such calls.
 */
#include "netcam/StreamReader.h"

#include "netcam/BgrConverter.h"
#include "video/FfmpegHandles.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cstring>
#include <strings.h>
#include <utility>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* RefusedLoginText = "La caméra refuse l'identifiant ou le mot de passe";
} // namespace

StreamReader::StreamReader(
    std::string url, int openTimeoutMs, int readTimeoutMs, NewestFrameSlot& slot, Receiver& receiver)
    : url(std::move(url))
    , openTimeoutMs(openTimeoutMs)
    , readTimeoutMs(readTimeoutMs)
    , slot(slot)
    , receiver(receiver)
{
}

StreamReader::~StreamReader()
{
    // Set before the join: Interrupt reads it and breaks off a blocking FFmpeg call, which could
    // otherwise hold the join until its deadline.
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void StreamReader::Start()
{
    thread = std::thread([this] { Run(); });
}

int StreamReader::Interrupt(void* opaque)
{
    const auto* self = static_cast<const StreamReader*>(opaque);
    // A non-zero answer makes FFmpeg abandon the call under way with AVERROR_EXIT.
    return self->stopping || Clock::now().time_since_epoch().count() > self->deadline ? 1 : 0;
}

void StreamReader::WaitAtMost(Clock::duration wait)
{
    WaitUntil(Clock::now() + wait);
}

void StreamReader::WaitUntil(Clock::time_point end)
{
    deadline = end.time_since_epoch().count();
}

void StreamReader::Run()
{
    // One budget covers the opening and the reads up to the first frame: with openTimeoutMs at
    // 5000, an opening that takes 3 s leaves 2 s for the frame.
    const Clock::time_point firstFrameBy = Clock::now() + std::chrono::milliseconds(openTimeoutMs);
    WaitUntil(firstFrameBy);
    if (!OpenInput())
        return;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        slot.Fail("la caméra n'envoie pas de vidéo");
        return;
    }
    videoIndex = index;
    if (!receiver.Start(*input->streams[index]->codecpar))
        return;
    const char* formatName = input->iformat != nullptr ? input->iformat->name : "";
    // A single picture per request (a .jpg address, or a reply of one
    // picture): read by the image demuxers.
    snapshot = std::strcmp(formatName, "image2") == 0 || std::strstr(formatName, "_pipe") != nullptr;
    slot.setIntervalsMeasured(!snapshot);
    const PacketPtr packet(av_packet_alloc());
    if (!packet) {
        slot.Fail(FfmpegErrorText(AVERROR(ENOMEM)));
        return;
    }
    while (!stopping) {
        // A snapshot keeps the deadline set before its opening, so opening and reading one picture
        // share a single budget.
        if (slot.Received() == 0 && !snapshot)
            WaitUntil(firstFrameBy);
        else if (!snapshot)
            WaitAtMost(std::chrono::milliseconds(readTimeoutMs));
        const int read = av_read_frame(input.get(), packet.get());
        // Checked before the error, because a stop makes the read fail too, and that is not the
        // camera's failure.
        if (stopping)
            return;
        if (read < 0) {
            // End of file is a picture's normal end only once a frame has arrived; before that it
            // counts as a failure, so an empty reply is not fetched over and over.
            if (snapshot && read == AVERROR_EOF && slot.Received() > 0) {
                if (!FetchAgain())
                    return;
                continue;
            }
            FailWith(read);
            return;
        }
        const bool video = packet->stream_index == videoIndex;
        const bool going = !video || receiver.Receive(*packet);
        av_packet_unref(packet.get());
        if (!going)
            return;
    }
}

bool StreamReader::OpenInput()
{
    input.reset();
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        slot.Fail(FfmpegErrorText(AVERROR(ENOMEM)));
        return false;
    }
    // Set before avformat_open_input, so that the opening itself can be interrupted.
    context->interrupt_callback.callback = Interrupt;
    context->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    // The scheme in any case, as the driver accepts it ("RTSP://...").
    if (url.size() >= 7 && strncasecmp(url.c_str(), "rtsp://", 7) == 0)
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

// A single picture was read to its end: after a pause, the next one.
bool StreamReader::FetchAgain()
{
    const Clock::time_point start = Clock::now();
    // Following is asked again about every 10 ms, so an idle pause shortens as soon as someone
    // follows: if that starts 200 ms in, the 50 ms limit is already past and the fetch begins.
    while (!stopping && Clock::now() - start < (slot.Following() ? FollowingFetchPause : IdleFetchPause))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stopping)
        return false;
    WaitAtMost(std::chrono::milliseconds(openTimeoutMs));
    return OpenInput();
}

// Why an opening or a read ended, in the user's words.
void StreamReader::FailWith(int error)
{
    if (error == AVERROR_HTTP_UNAUTHORIZED || error == AVERROR_HTTP_FORBIDDEN) {
        slot.Fail(RefusedLoginText, true);
    } else if (error == AVERROR_EXIT) {
        // Callers look at stopping first, so this code stands for a missed deadline; the count of
        // frames tells a silent camera from one that fell silent.
        slot.Fail(slot.Received() == 0 ? "la caméra ne répond pas" : "la caméra n'envoie plus d'images");
    } else if (error == AVERROR_EOF || error == AVERROR(ECONNRESET) || error == AVERROR(EPIPE)
        || (error == AVERROR_INVALIDDATA && slot.Received() > 0)) {
        // A stream cut short in the middle of a frame reads as invalid data.
        slot.Fail("la caméra a fermé la connexion");
    } else if (error == AVERROR_HTTP_NOT_FOUND) {
        slot.Fail("adresse inconnue de la caméra (404)");
    } else if (error == AVERROR(ECONNREFUSED)) {
        slot.Fail("connexion refusée");
    } else {
        slot.Fail(FfmpegErrorText(error));
    }
}
