// Placeholder until the chunk walk lands.
#include "wav_reader.h"

#include "platform.h"

unsigned BytesPerValue(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kUnsigned8: return 1;
    case SampleEncoding::kSigned16: return 2;
    case SampleEncoding::kSigned24: return 3;
    case SampleEncoding::kSigned32: return 4;
    case SampleEncoding::kFloat32: return 4;
    case SampleEncoding::kFloat64: return 8;
  }
  return 0;
}

bool IsFloat(SampleEncoding encoding) {
  return encoding == SampleEncoding::kFloat32 || encoding == SampleEncoding::kFloat64;
}

WavParse ParseWav(InputFile&) {
  WavParse p;
  p.error = "not supported yet";
  return p;
}

WavParse ParseWavFile(const std::string& path) {
  InputFile file;
  if (!file.Open(path)) {
    WavParse p;
    p.error = "cannot open";
    return p;
  }
  return ParseWav(file);
}

double DecodeValue(SampleEncoding, const unsigned char*) { return 0; }
