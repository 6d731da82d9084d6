/*
 * Opens one compressor and feeds it frames along two paths, told apart by whether codec is set:
 * uncompressed frames are flipped into bottomUpRows and go straight to the AviFile, the others are
 * converted into picture, sent to libavcodec and drained as packets. Open must succeed first,
 * since it sets the recipe, size and packet that the later calls use. Encode, WriteJpeg and Drain
 * share that one packet, so each leaves it without data for the next. Flush comes after the last
 * frame, because an encoder told to drain takes no more pictures.
 */
#include "video/FrameEncoder.h"

#include "video/AviFile.h"
#include "video/BgrToYuv420.h"
#include "video/CompressorRecipe.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace {
uint32_t FourCc(const std::string& code)
{
    // A tag of 0 tells libavformat that none was set.
    if (code.size() != 4)
        return 0;
    // MKTAG puts the first character in the lowest byte, so the code reads in order once written
    // little-endian.
    return MKTAG(code[0], code[1], code[2], code[3]);
}

// Bytes of one uncompressed row: 24 bits a pixel, padded to 4 bytes.
std::size_t PaddedRowBytes(int width)
{
    // Rounds up to whole 32-bit words: width 5 gives (120 + 31) / 32 = 4 words, so 16 bytes for 15
    // bytes of pixels.
    return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
}
} // namespace

int FrameEncoder::Open(const CompressionOptions& options, int width, int height, int framesPerSecond)
{
    recipe = FindCompressorRecipe(options.encoderName);
    if (!recipe)
        return AVERROR_ENCODER_NOT_FOUND;
    if (width <= 0 || height <= 0 || framesPerSecond <= 0)
        return AVERROR(EINVAL);
    this->width = width;
    this->height = height;
    this->framesPerSecond = framesPerSecond;
    packet.reset(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    // BGR24 in the recipe selects the uncompressed path: no codec is opened, and that is what the
    // other methods test. Row bytes that Encode does not overwrite stay zero.
    if (recipe->pixelFormat == AV_PIX_FMT_BGR24) {
        bottomUpRows.assign(PaddedRowBytes(width) * static_cast<std::size_t>(height), 0);
        return 0;
    }
    return OpenCodec(options);
}

int FrameEncoder::OpenCodec(const CompressionOptions& options)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(recipe->compressor.encoderName.c_str());
    if (!encoder)
        return AVERROR_ENCODER_NOT_FOUND;
    codec.reset(avcodec_alloc_context3(encoder));
    if (!codec)
        return AVERROR(ENOMEM);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = recipe->pixelFormat;
    // One tick is one frame, so frame numbers serve directly as timestamps: at 25 frames a second,
    // frame 50 falls at 2 seconds.
    codec->time_base = AVRational { 1, framesPerSecond };
    codec->framerate = AVRational { framesPerSecond, 1 };
    codec->thread_count = 1;
    codec->max_b_frames = 0;
    const AviCompressor& compressor = recipe->compressor;
    // Every frame a key frame, unless the compressor takes an interval and one is set.
    codec->gop_size = compressor.takesKeyFrameInterval ? std::max(1, options.keyFrameInterval) : 1;
    // These tags must agree with the range FillFrame converts to, or a player would show the wrong
    // contrast.
    if (recipe->pixelFormat == AV_PIX_FMT_YUVJ420P) {
        codec->color_range = AVCOL_RANGE_JPEG;
    } else if (recipe->pixelFormat == AV_PIX_FMT_YUV420P) {
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->colorspace = AVCOL_SPC_SMPTE170M;
    }

    // A data rate takes precedence: once one applies, the quality is not looked at.
    if (compressor.takesDataRate && options.dataRateKBps > 0) {
        // The rate is a ceiling over any second of video, from the first frame on.
        const int64_t bitsPerSecond = static_cast<int64_t>(options.dataRateKBps) * 1024 * 8;
        codec->bit_rate = bitsPerSecond;
        codec->rc_max_rate = bitsPerSecond;
        // The field is an int while the rate has 64 bits; the cap takes effect from 262144 KB a
        // second, which is 2^31 bits.
        codec->rc_buffer_size = static_cast<int>(std::min<int64_t>(bitsPerSecond, INT32_MAX));
    } else if (compressor.takesQuality) {
        const int quality
            = options.qualityPercent > 0 ? options.qualityPercent : compressor.defaults.qualityPercent;
        if (recipe->qualityScale == QualityScale::Quantizer) {
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            // Fixed quantizers are given in lambda units, 118 to a step, so quantizer 4 becomes
            // 472. The value is kept because Encode puts it on each picture.
            quantizerLambda = FF_QP2LAMBDA * QuantizerForQuality(quality);
            codec->global_quality = quantizerLambda;
        } else if (recipe->qualityScale == QualityScale::RateFactor) {
            // The rate factor is a private option of the encoder, not a field of the context, so
            // it is set by name on priv_data.
            const int result = av_opt_set_double(codec->priv_data, "crf", RateFactorForQuality(quality), 0);
            if (result < 0)
                return result;
        }
    }

    // The encoder reads its settings as it opens, so all of them must be in place by here.
    int result = avcodec_open2(codec.get(), encoder, nullptr);
    if (result < 0)
        return result;
    picture.reset(av_frame_alloc());
    if (!picture)
        return AVERROR(ENOMEM);
    picture->format = recipe->pixelFormat;
    picture->width = width;
    picture->height = height;
    // Allocates the planes from the format and size just set, so those must come first.
    result = av_frame_get_buffer(picture.get(), 0);
    if (result < 0)
        return result;
    // FillFrame converts to the two 4:2:0 formats through BgrToYuv420; any other format needs this
    // scaler. Both sides have the same size, so no pixels are interpolated.
    if (recipe->pixelFormat != AV_PIX_FMT_YUV420P && recipe->pixelFormat != AV_PIX_FMT_YUVJ420P) {
        scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, recipe->pixelFormat,
            SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler)
            return AVERROR(EINVAL);
    }
    return 0;
}

int FrameEncoder::DescribeStream(AVStream* stream) const
{
    AVCodecParameters* parameters = stream->codecpar;
    if (codec) {
        // Also copies any extradata the encoder produced when it opened, so Open has to come
        // before this call.
        const int result = avcodec_parameters_from_context(parameters, codec.get());
        if (result < 0)
            return result;
    } else {
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
        parameters->format = AV_PIX_FMT_BGR24;
        parameters->width = width;
        parameters->height = height;
        parameters->bits_per_coded_sample = 24;
    }
    // Set last, because avcodec_parameters_from_context overwrites the tag.
    parameters->codec_tag = FourCc(recipe->compressor.fourcc);
    return 0;
}

bool FrameEncoder::IsMotionJpeg() const
{
    return codec && codec->codec_id == AV_CODEC_ID_MJPEG;
}

int FrameEncoder::FillFrame(const Bitmap& frame)
{
    // The compressor may still hold the previous picture; it then gets a new buffer.
    int result = av_frame_make_writable(picture.get());
    if (result < 0)
        return result;
    const auto rowBytes = static_cast<std::ptrdiff_t>(frame.RowBytes());
    if (scaler) {
        const uint8_t* source[1] = { frame.pixels.data() };
        const int sourceStride[1] = { static_cast<int>(rowBytes) };
        result = sws_scale(scaler.get(), source, sourceStride, 0, height, picture->data, picture->linesize);
        // sws_scale answers the number of rows written; a short count becomes an error.
        return result == height ? 0 : AVERROR(EINVAL);
    }
    const Yuv420Planes planes { picture->data[0], picture->linesize[0], picture->data[1],
        picture->linesize[1], picture->data[2], picture->linesize[2] };
    BgrToYuv420(frame.pixels.data(), rowBytes, width, height, planes,
        recipe->pixelFormat == AV_PIX_FMT_YUVJ420P ? YuvRange::Full : YuvRange::Limited);
    return 0;
}

int FrameEncoder::Encode(const Bitmap& frame, int64_t frameIndex, AviFile& file)
{
    // The conversions below use the opened size and assume three bytes a pixel, so a frame of
    // another shape must stop here.
    if (frame.width != width || frame.height != height || frame.format != PixelFormat::pf24bit)
        return AVERROR(EINVAL);
    if (!codec) {
        // AVI's uncompressed pictures are bottom-up rows: the last row first.
        const std::size_t rowBytes = PaddedRowBytes(width);
        // With height 480, row 0 lands in slot 479 and row 479 in slot 0.
        for (int y = 0; y < height; ++y)
            std::memcpy(bottomUpRows.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                frame.ScanLine(y), frame.RowBytes());
        packet->data = bottomUpRows.data();
        packet->size = static_cast<int>(bottomUpRows.size());
        packet->pts = packet->dts = frameIndex;
        packet->duration = 1;
        packet->flags = AV_PKT_FLAG_KEY;
        const int result = file.WritePacket(packet.get());
        // The packet only borrowed bottomUpRows, so the pointer is dropped before the packet is
        // used again.
        packet->data = nullptr;
        packet->size = 0;
        return result;
    }
    int result = FillFrame(frame);
    if (result < 0)
        return result;
    picture->pts = frameIndex;
    // Stays 0 when a data rate or a rate factor governs the quality instead.
    picture->quality = quantizerLambda;
    result = avcodec_send_frame(codec.get(), picture.get());
    if (result < 0)
        return result;
    // One picture may yield no packet or several; taking all that are ready lets the encoder
    // accept the next picture.
    return Drain(file);
}

int FrameEncoder::WriteJpeg(const uint8_t* data, std::size_t size, int64_t frameIndex, AviFile& file)
{
    // The packet's size is an int, so a longer file could not be described.
    if (size > static_cast<std::size_t>(INT32_MAX))
        return AVERROR(EINVAL);
    // The muxer only reads the bytes: the packet borrows them for this call.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(size);
    packet->pts = packet->dts = frameIndex;
    packet->duration = 1;
    packet->flags = AV_PKT_FLAG_KEY;
    const int result = file.WritePacket(packet.get());
    // The bytes belong to the caller and may go away after this call.
    packet->data = nullptr;
    packet->size = 0;
    return result;
}

int FrameEncoder::Drain(AviFile& file)
{
    for (;;) {
        int result = avcodec_receive_packet(codec.get(), packet.get());
        // EAGAIN means the encoder wants another picture, AVERROR_EOF that a flush has given its
        // last packet; both end the loop normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        result = file.WritePacket(packet.get());
        // Released before the result is tested, so a failed write leaves no data in the shared
        // packet.
        av_packet_unref(packet.get());
        if (result < 0)
            return result;
    }
}

int FrameEncoder::Flush(AviFile& file)
{
    if (!codec)
        return 0;
    // A null picture starts draining. AVERROR_EOF means draining had already begun, so a second
    // Flush still answers 0.
    const int result = avcodec_send_frame(codec.get(), nullptr);
    if (result < 0 && result != AVERROR_EOF)
        return result;
    return Drain(file);
}
