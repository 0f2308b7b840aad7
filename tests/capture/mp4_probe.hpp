#pragma once
// Reads an MP4 back with the demuxer: its streams and how many packets each holds.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qlr::capture::test {

struct ProbedStream {
  std::string codec;
  int width = 0, height = 0;
  int channels = 0, sample_rate = 0;
  int packets = 0;
  double seconds = 0.0;      ///< the stream's duration
  double start = 0.0;        ///< its first time (negative for the sound's priming, which is not heard)
  double packets_end = 0.0;  ///< where its last packet ends, as read (a cut file has no duration)
};

struct ProbedFile {
  bool opened = false;
  std::vector<ProbedStream> streams;
};

/// The demuxer on `path` with its streams found, or none.
inline AVFormatContext* open_media(const std::filesystem::path& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (avformat_find_stream_info(fmt, nullptr) < 0) avformat_close_input(&fmt);
  return fmt;
}

inline ProbedFile probe_mp4(const std::filesystem::path& path) {
  ProbedFile out;
  AVFormatContext* fmt = open_media(path);
  if (!fmt) return out;
  out.opened = true;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    const AVStream* st = fmt->streams[i];
    out.streams.push_back(
        {avcodec_get_name(par->codec_id), par->width, par->height, par->ch_layout.nb_channels,
         par->sample_rate, 0, static_cast<double>(st->duration) * av_q2d(st->time_base),
         st->start_time == AV_NOPTS_VALUE ? 0.0
                                          : static_cast<double>(st->start_time) * av_q2d(st->time_base)});
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    ProbedStream& s = out.streams[static_cast<std::size_t>(pkt->stream_index)];
    ++s.packets;
    if (pkt->pts != AV_NOPTS_VALUE) {
      const double end = static_cast<double>(pkt->pts + pkt->duration) *
                         av_q2d(fmt->streams[static_cast<unsigned>(pkt->stream_index)]->time_base);
      s.packets_end = std::max(s.packets_end, end);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

}  // namespace qlr::capture::test
