#include "netcam/FfmpegNetworkStream.h"

#include "netcam/BgrConverter.h"
#include "netcam/DecodingStrategy.h"
#include "netcam/InterCodedDecoding.h"
#include "netcam/IntraOnlyDecoding.h"
#include "netcam/NewestFrameSlot.h"
#include "netcam/StreamReader.h"
#include "video/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {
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

// A network camera: a reader's thread receives every packet of its video and
// hands it to the decoding strategy of its codec, which keeps what it makes
// in the newest-frame slot; a take asks the strategy, which decodes what the
// take needs and hands out the newest frame.
//
// Threads and locks. The reader's thread receives; any thread may take and
// ask the status. The locks are taken in one order: the strategy's (for
// InterCodedDecoding `taking`, then `decoding`; for IntraOnlyDecoding its one
// `decoding`), then the slot's, which is innermost: it is held only inside
// NewestFrameSlot, which takes no other lock and calls nothing out while it
// holds it. The reader holds none while it waits on the camera. The strategy
// is made on the reader's thread before the first packet and published to the
// takers through an atomic pointer; the reader, the last member, is stopped
// first.
class FfmpegNetworkStream final : public NetworkStream, StreamReader::Receiver {
public:
    explicit FfmpegNetworkStream(const NetworkStreamRequest& request)
        : decoderThreads(std::max(1, request.decoderThreads))
        , slot(request.firstFrame)
        , reader(AddressWithLogin(request.address, request.user, request.password), request.openTimeoutMs,
              request.readTimeoutMs, slot, *this)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_callback(SilentLog); });
        reader.Start();
    }

    NetworkStreamStatus Status() const override { return slot.Status(); }

    std::uint64_t TakeNewest(NetworkPicture& picture) override
    {
        DecodingStrategy* const decoding = published.load(std::memory_order_acquire);
        return decoding != nullptr ? decoding->TakeNewest(picture) : 0;
    }

private:
    // The video's decoder, opened; the strategy of its codec.
    bool Start(const AVCodecParameters& video) override
    {
        const AVCodec* codec = avcodec_find_decoder(video.codec_id);
        if (codec == nullptr) {
            slot.Fail(std::string("format vidéo non pris en charge : ") + avcodec_get_name(video.codec_id));
            return false;
        }
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(video.codec_id);
        const bool intraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
        CodecContextPtr decoder(avcodec_alloc_context3(codec));
        FramePtr decoded(intraOnly ? nullptr : av_frame_alloc());
        if (!decoder || avcodec_parameters_to_context(decoder.get(), &video) < 0
            || (!intraOnly && !decoded)) {
            slot.Fail(FfmpegErrorText(AVERROR(ENOMEM)));
            return false;
        }
        decoder->thread_count = intraOnly ? 1 : decoderThreads;
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        const int opened = avcodec_open2(decoder.get(), codec, nullptr);
        if (opened < 0) {
            slot.Fail(FfmpegErrorText(opened));
            return false;
        }
        if (intraOnly)
            strategy = std::make_unique<IntraOnlyDecoding>(
                slot, std::move(decoder), video.codec_id == AV_CODEC_ID_MJPEG);
        else
            strategy = std::make_unique<InterCodedDecoding>(slot, std::move(decoder), std::move(decoded));
        published.store(strategy.get(), std::memory_order_release);
        return true;
    }

    bool Receive(AVPacket& packet) override { return strategy->Receive(packet); }

    const int decoderThreads;
    NewestFrameSlot slot;
    // Set once by the reader's thread (Start), read by the takers.
    std::unique_ptr<DecodingStrategy> strategy;
    std::atomic<DecodingStrategy*> published { nullptr };
    StreamReader reader;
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
