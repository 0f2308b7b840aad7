/*
 * Sets up one decoder each for the first video and audio stream that opens, then feeds them
 * packets in file order and empties a decoder after each packet it accepts. At the end of the file
 * each decoder is flushed and freed. Samples and pixels are copied out, so the result holds no
 * library memory.
 */
#pragma once
// Decodes an MP4 back: the video frames as their luma planes and the sound as interleaved floats.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "capture/mp4_probe.hpp"

namespace qlr::capture::test {

struct DecodedFile {
  // Set once the container opens, even if no stream in it could be decoded.
  bool opened = false;
  std::vector<std::vector<std::uint8_t>> luma;  ///< one tight plane per video frame, in display order
  std::vector<float> sound;                     ///< interleaved, all channels
  int channels = 0;
  int sample_rate = 0;
};

inline void drain_decoder(AVCodecContext* ctx, AVFrame* frame, DecodedFile& out, bool video) {
  // Ends on any negative code: the decoder wants more input, is finished or has failed.
  while (avcodec_receive_frame(ctx, frame) >= 0) {
    if (video) {
      std::vector<std::uint8_t> plane(static_cast<std::size_t>(frame->width) * frame->height);
      for (int y = 0; y < frame->height; ++y) {
        // Rows lie linesize bytes apart, which can include padding, so each is copied alone: with
        // width 100 and linesize 128, row 2 is read at 256 and written at 200.
        std::copy_n(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], frame->width,
                    plane.begin() + static_cast<std::ptrdiff_t>(y) * frame->width);
      }
      out.luma.push_back(std::move(plane));
    } else {
      const int ch = frame->ch_layout.nb_channels;
      const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
      for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < ch; ++c) {
          const float* p = reinterpret_cast<const float*>(planar ? frame->extended_data[c] : frame->extended_data[0]);
          // Planar sound has one buffer per channel, packed sound one for all: in stereo, sample 2
          // of channel 1 is p[2] or p[5].
          out.sound.push_back(planar ? p[i] : p[i * ch + c]);
        }
      }
    }
    av_frame_unref(frame);
  }
}

/// Decodes every packet of the first video and the first audio stream (audio must decode to floats).
inline DecodedFile decode_mp4(const std::filesystem::path& path) {
  DecodedFile out;
  AVFormatContext* fmt = open_media(path);
  if (!fmt) return out;
  AVCodecContext* ctx[2] = {nullptr, nullptr};  // video, audio
  int index[2] = {-1, -1};
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    const int which = par->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : par->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : -1;
    if (which < 0 || index[which] >= 0) continue;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;
    ctx[which] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx[which], par);
    ctx[which]->thread_count = 1;
    if (avcodec_open2(ctx[which], codec, nullptr) < 0) {
      // Freeing also nulls the pointer, so the later loops skip it, and index stays -1, so a later
      // stream of the same type can still be tried.
      avcodec_free_context(&ctx[which]);
      continue;
    }
    index[which] = static_cast<int>(i);
  }
  if (ctx[1]) {
    out.channels = ctx[1]->ch_layout.nb_channels;
    out.sample_rate = ctx[1]->sample_rate;
  }
  out.opened = true;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    for (int w = 0; w < 2; ++w) {
      if (ctx[w] && pkt->stream_index == index[w] && avcodec_send_packet(ctx[w], pkt) >= 0) {
        drain_decoder(ctx[w], frame, out, w == 0);
      }
    }
    av_packet_unref(pkt);
  }
  for (int w = 0; w < 2; ++w) {
    if (!ctx[w]) continue;
    // A null packet marks the end of input and makes the decoder hand out frames it held back;
    // without it the last pictures could be missing.
    avcodec_send_packet(ctx[w], nullptr);
    drain_decoder(ctx[w], frame, out, w == 0);
    avcodec_free_context(&ctx[w]);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

}  // namespace qlr::capture::test
