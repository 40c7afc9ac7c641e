// Our own per-frame work on a 960 x 540 frame, natively: libjpeg-turbo encoding (as the stream
// does it, two strips at once, and all on one task) against stb_image_write on the same pictures
// (both at quality 68, 4:2:0), Base64 and the frame line.
// The JPEG size of each picture is reported as the "jpeg_bytes" counter.
//
//   build/bench/bench/frame_bench
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <benchmark/benchmark.h>

#include <string>

#include "frame_pictures.h"
#include "screen/jpeg.h"
#include "screen/stream.h"
#include "core/base64.h"

namespace {

const FramePicture& picture(bool photo) {
  static const FramePicture pattern = makeFramePicture(false), photoLike = makeFramePicture(true);
  return photo ? photoLike : pattern;
}

// The stream's encode: two strips at once, the second on the encoder's helper task. Wall time,
// since half the work is done on the other task.
void BM_EncodeLibjpegTurbo(benchmark::State& state) {
  const FramePicture& p = picture(state.range(0));
  JpegBytes out;
  for (auto _ : state) {
    if (!encodeJpeg(p.bgrx.data(), p.w, p.h, 4 * p.w, PixelOrder::BGRX, 68, out)) state.SkipWithError("encode");
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(out.size);
  state.SetLabel(state.range(0) ? "photo-like" : "pattern");
}
BENCHMARK(BM_EncodeLibjpegTurbo)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same encode all on one task: what a frame costs a machine with a single free core.
void BM_EncodeLibjpegTurboOneTask(benchmark::State& state) {
  const FramePicture& p = picture(state.range(0));
  JpegBytes out;
  for (auto _ : state) {
    if (!encodeJpegInStrips(p.bgrx.data(), p.w, p.h, 4 * p.w, PixelOrder::BGRX, 68, 1, out))
      state.SkipWithError("encode");
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(out.size);
  state.SetLabel(state.range(0) ? "photo-like" : "pattern");
}
BENCHMARK(BM_EncodeLibjpegTurboOneTask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// stb_image_write takes RGB(A) only, so it gets the RGBA copy, as the plain path would give it.
void BM_EncodeStbImageWrite(benchmark::State& state) {
  const FramePicture& p = picture(state.range(0));
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!stbi_write_jpg_to_func(appendBytes, &out, p.w, p.h, 4, p.rgba.data(), 68)) state.SkipWithError("encode");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(out.size());
  state.SetLabel(state.range(0) ? "photo-like" : "pattern");
}
BENCHMARK(BM_EncodeStbImageWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Converting the DIB to RGBA before encoding is the usual path; this is the cost that encoding the
// DIB's bytes directly saves.
void BM_ConvertBgrxToRgba(benchmark::State& state) {
  const FramePicture& p = picture(false);
  std::vector<uint8_t> rgba(p.bgrx.size());
  for (auto _ : state) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = p.bgrx[i + 2], rgba[i + 1] = p.bgrx[i + 1], rgba[i + 2] = p.bgrx[i], rgba[i + 3] = 255;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_ConvertBgrxToRgba)->Unit(benchmark::kMicrosecond);

void BM_Base64AndFrameLine(benchmark::State& state) {
  const FramePicture& p = picture(true);
  JpegBytes jpeg;
  encodeJpeg(p.bgrx.data(), p.w, p.h, 4 * p.w, PixelOrder::BGRX, 68, jpeg);
  const std::vector<uint8_t> bytes(jpeg.data, jpeg.data + jpeg.size);
  for (auto _ : state) {
    const std::string text = base64(bytes.data(), bytes.size());
    const std::string line = formatScreenFrameLine(text, 0.5, 0.5);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64AndFrameLine)->Unit(benchmark::kMicrosecond);

}  // namespace
