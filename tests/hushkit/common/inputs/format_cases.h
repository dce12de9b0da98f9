// The WAV formats that split's and tighten's end-to-end cases write, with
// what the peer readers call each one.
#pragma once

#include <vector>

#include "support/riff_fixture.h"

namespace hush {

struct FormatCase {
  const char* name;
  RiffWave wave;
  const char* soxEncoding;   ///< what soxi -e must say; null where sox 14.4 refuses the format
  const char* ffprobeCodec;  ///< what ffprobe must call the samples; null where ffmpeg 5.1 misreads them
};

// sox refuses valid bits below the container ("padded samples"); ffmpeg
// takes 24 valid bits in 32 for 24-bit float. All at 1000 Hz.
inline std::vector<FormatCase> FormatCases() {
  RiffWave withChunks = TableWaveOf(1, 16, 2);
  withChunks.beforeFmt = {{"JUNK", Bytes(30, 0)}};
  withChunks.beforeData = {{"LIST", Bytes(13, 'i')}, {"bext", Bytes(602, 0)}};
  withChunks.afterData = {{"id3 ", Bytes(9, 3)}};
  RiffWave rf64 = TableWaveOf(1, 24, 2);
  rf64.rf64 = true;
  return {
      {"pcm8-mono", TableWaveOf(1, 8, 1), "Unsigned Integer PCM", "pcm_u8"},
      {"pcm8-stereo", TableWaveOf(1, 8, 2), "Unsigned Integer PCM", "pcm_u8"},
      {"pcm16-stereo-chunks", withChunks, "Signed Integer PCM", "pcm_s16le"},
      {"pcm24-mono", TableWaveOf(1, 24, 1), "Signed Integer PCM", "pcm_s24le"},
      {"pcm24-3ch", TableWaveOf(1, 24, 3), "Signed Integer PCM", "pcm_s24le"},
      {"pcm32-stereo", TableWaveOf(1, 32, 2), "Signed Integer PCM", "pcm_s32le"},
      {"float32-mono", TableWaveOf(3, 32, 1), "Floating Point PCM", "pcm_f32le"},
      {"float32-6ch", TableWaveOf(3, 32, 6), "Floating Point PCM", "pcm_f32le"},
      {"float64-stereo", TableWaveOf(3, 64, 2), "Floating Point PCM", "pcm_f64le"},
      {"ext-pcm16-stereo", TableWaveOf(0xFFFE, 16, 2), "Signed Integer PCM", "pcm_s16le"},
      {"ext-pcm24-valid20-6ch", TableWaveOf(0xFFFE, 24, 6, 20), nullptr, "pcm_s24le"},
      {"ext-pcm32-valid24", TableWaveOf(0xFFFE, 32, 2, 24), nullptr, nullptr},
      {"ext-float32-stereo", TableWaveOf(0xFFFE, 32, 2, 0, true), "Floating Point PCM", "pcm_f32le"},
      {"ext-float64-mono", TableWaveOf(0xFFFE, 64, 1, 0, true), "Floating Point PCM", "pcm_f64le"},
      {"rf64-pcm24-stereo", rf64, "Signed Integer PCM", "pcm_s24le"},
  };
}

}  // namespace hush
