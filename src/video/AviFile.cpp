/*
 * Drives FFmpeg's muxer through one AVI file. Calls run in order: Create, AddVideoStream,
 * WriteHeader, WritePacket for each packet, then Finish. They share the muxer, which owns the
 * stream, while frameTime keeps the clock that packets arrive in. Finish and the destructor both
 * end in CloseFile, but only Finish writes the trailer.
 */
#include "video/AviFile.h"

extern "C" {
#include <libavutil/dict.h>
}

AviFile::~AviFile()
{
    CloseFile();
}

int AviFile::Create(const std::string& path)
{
    AVFormatContext* context = nullptr;
    int result = avformat_alloc_output_context2(&context, nullptr, "avi", path.c_str());
    if (result < 0)
        return result;
    muxer.reset(context);
    // "file:" keeps a name with a colon from being read as another protocol's address.
    result = avio_open(&muxer->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
    return result < 0 ? result : 0;
}

int AviFile::AddVideoStream(int framesPerSecond)
{
    if (!muxer || framesPerSecond <= 0)
        return AVERROR(EINVAL);
    stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream)
        return AVERROR(ENOMEM);
    frameTime = AVRational { 1, framesPerSecond };
    stream->time_base = frameTime;
    stream->avg_frame_rate = AVRational { framesPerSecond, 1 };
    stream->r_frame_rate = stream->avg_frame_rate;
    return 0;
}

int AviFile::WriteHeader()
{
    AVDictionary* options = nullptr;
    // Uncompressed rows come bottom-up, as AVI readers expect them; the muxer
    // then writes a positive height.
    int result = av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    if (result >= 0)
        result = avformat_write_header(muxer.get(), &options);
    av_dict_free(&options);
    if (result < 0)
        return result;
    headerWritten = true;
    return 0;
}

int AviFile::WritePacket(AVPacket* packet)
{
    packet->stream_index = stream->index;
    // The muxer may replace the stream's time base while writing the header, so frameTime is kept
    // apart: at 25 frames a second, time 50 means 2 seconds in either base.
    av_packet_rescale_ts(packet, frameTime, stream->time_base);
    const int result = av_write_frame(muxer.get(), packet);
    if (result < 0)
        return result;
    // The output is buffered: a failed write shows here first.
    return muxer->pb->error < 0 ? muxer->pb->error : 0;
}

int AviFile::Finish()
{
    int result = 0;
    if (headerWritten) {
        result = av_write_trailer(muxer.get());
        // Cleared even when the trailer fails, so a second Finish does not write it again.
        headerWritten = false;
    }
    const int closed = CloseFile();
    return result < 0 ? result : closed;
}

int AviFile::CloseFile()
{
    int result = 0;
    if (muxer && muxer->pb) {
        avio_flush(muxer->pb);
        // Read after the flush, which can fail on the last bytes, and before avio_closep, which
        // frees pb.
        const int error = muxer->pb->error;
        result = avio_closep(&muxer->pb);
        if (error < 0)
            result = error;
    }
    muxer.reset();
    stream = nullptr;
    return result;
}
