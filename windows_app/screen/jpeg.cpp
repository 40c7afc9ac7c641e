#include "screen/jpeg.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including them
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

#include "core/state.h"
#include "core/task.h"

// The parts of a frame's encoding; named rather than anonymous because the helper task's record,
// which the shared state points to, holds them.
namespace jpegParts {

constexpr int mcuRows = 16;  // pixel rows of one MCU row at 4:2:0
// Every strip but the last holds a multiple of eight MCU rows, so the restart markers inside each
// strip (RST0 to RST7, cycling) are already the ones the whole picture needs there.
constexpr int stripMcuRowStep = 8;

// libjpeg reports errors by calling error_exit, which must not return; this one jumps back to
// the encode that failed. Warnings are dropped: nobody reads a screen frame's diagnostics.
struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jumpOnError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); }
void dropMessage(j_common_ptr) {}

// One strip's compressor and the JPEG bytes of its last encode. The buffer is sized for the
// worst case of its strip up front, so libjpeg never has to ask for more in the common case.
struct StripEncoder {
  jpeg_compress_struct cinfo{};
  ErrorJump err{};
  jpeg_destination_mgr dest{};
  std::vector<uint8_t> bytes;
  std::size_t size = 0;
  bool created = false;

  StripEncoder() = default;
  StripEncoder(const StripEncoder&) = delete;
  StripEncoder& operator=(const StripEncoder&) = delete;
  ~StripEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

StripEncoder& owner(j_compress_ptr c) { return *static_cast<StripEncoder*>(c->client_data); }

void startBytes(j_compress_ptr c) {
  StripEncoder& s = owner(c);
  c->dest->next_output_byte = s.bytes.data();
  c->dest->free_in_buffer = s.bytes.size();
}

// The buffer is full: doubled, keeping what was written.
boolean moreBytes(j_compress_ptr c) {
  StripEncoder& s = owner(c);
  const std::size_t used = s.bytes.size();
  try {
    s.bytes.resize(used * 2);
  } catch (const std::bad_alloc&) {
    c->err->msg_code = JERR_OUT_OF_MEMORY;
    c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
  }
  c->dest->next_output_byte = s.bytes.data() + used;
  c->dest->free_in_buffer = s.bytes.size() - used;
  return TRUE;
}

void endBytes(j_compress_ptr c) { owner(c).size = owner(c).bytes.size() - c->dest->free_in_buffer; }

// The largest baseline 4:2:0 JPEG of `width` x `rows` pixels with a restart marker per MCU row:
// three bytes a pixel of the padded picture (TurboJPEG's own bound), the markers and the headers.
std::size_t worstCaseBytes(int width, int rows) {
  const std::size_t w = (static_cast<std::size_t>(width) + 15) / 16 * 16;
  const std::size_t h = (static_cast<std::size_t>(rows) + 15) / 16 * 16;
  return w * h * 3 + 3 * (h / 16) + 2048;
}

struct Strip {
  const uint8_t* pixels;
  int width, rows, pitch;
  PixelOrder order;
  int quality;
};

// Encodes one strip as a complete JPEG with a restart marker after every MCU row. No object with
// a destructor may live between setjmp and a libjpeg call: an error jumps over it.
bool encodeStrip(StripEncoder& s, const Strip& strip) {
  if (!s.created) {
    s.cinfo.err = jpeg_std_error(&s.err.mgr);
    s.err.mgr.error_exit = jumpOnError;
    s.err.mgr.output_message = dropMessage;
    if (setjmp(s.err.jump)) return false;
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    s.cinfo.client_data = &s;
    s.dest.init_destination = startBytes;
    s.dest.empty_output_buffer = moreBytes;
    s.dest.term_destination = endBytes;
    s.cinfo.dest = &s.dest;
  }
  const std::size_t need = worstCaseBytes(strip.width, strip.rows);
  if (s.bytes.size() < need) {
    try {
      s.bytes.resize(need);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (setjmp(s.err.jump)) {
    jpeg_abort_compress(&s.cinfo);
    return false;
  }
  s.cinfo.image_width = static_cast<JDIMENSION>(strip.width);
  s.cinfo.image_height = static_cast<JDIMENSION>(strip.rows);
  s.cinfo.input_components = 4;
  s.cinfo.in_color_space = strip.order == PixelOrder::BGRX ? JCS_EXT_BGRX : JCS_EXT_RGBA;
  jpeg_set_defaults(&s.cinfo);  // YCbCr at 4:2:0, the standard Huffman tables
  jpeg_set_quality(&s.cinfo, strip.quality, TRUE);
  s.cinfo.dct_method = JDCT_ISLOW;
  s.cinfo.restart_in_rows = 1;
  jpeg_start_compress(&s.cinfo, TRUE);
  JSAMPROW rows[mcuRows];
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    const JDIMENSION first = s.cinfo.next_scanline;
    const JDIMENSION n = std::min<JDIMENSION>(mcuRows, s.cinfo.image_height - first);
    for (JDIMENSION i = 0; i < n; ++i)
      rows[i] = const_cast<JSAMPROW>(strip.pixels + static_cast<std::ptrdiff_t>(strip.pitch) * (first + i));
    jpeg_write_scanlines(&s.cinfo, rows, n);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

// Where a strip's entropy-coded data starts (just after its SOS segment), and where its SOF0
// segment's height field is; 0 when the headers are not as libjpeg writes them.
struct Layout {
  std::size_t scanData = 0, sofHeight = 0;
};

Layout findLayout(const uint8_t* p, std::size_t size) {
  Layout l;
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return {};
  for (std::size_t at = 2; at + 4 <= size;) {
    if (p[at] != 0xFF) return {};
    const uint8_t marker = p[at + 1];
    const std::size_t length = std::size_t{p[at + 2]} << 8 | p[at + 3];
    if (marker == 0xC0) l.sofHeight = at + 5;
    if (marker == 0xDA) {
      l.scanData = at + 2 + length;
      return l.scanData < size && l.sofHeight ? l : Layout{};
    }
    at += 2 + length;
  }
  return {};
}

// The rows of each strip: all but the last a multiple of eight MCU rows, as even as that allows.
std::vector<int> stripRows(int height, int strips) {
  const int mcus = (height + mcuRows - 1) / mcuRows;
  strips = std::clamp(strips, 1, std::max(1, mcus / stripMcuRowStep));
  std::vector<int> rows;
  int done = 0;
  for (int i = 0; i < strips - 1; ++i) {
    const int share = (mcus - done / mcuRows) / (strips - i);
    const int mcu = std::max(stripMcuRowStep, share / stripMcuRowStep * stripMcuRowStep);
    rows.push_back(mcu * mcuRows);
    done += mcu * mcuRows;
  }
  rows.push_back(height - done);
  return rows;
}

// Joins strips encoded one after another into the JPEG of the whole picture: the first strip's
// headers with the full height, then each strip's entropy-coded data, a restart marker between
// them (numbered as the next in the cycle), and one end-of-image marker.
bool joinStrips(std::vector<StripEncoder*>& strips, int height, std::vector<uint8_t>& out) {
  const StripEncoder& first = *strips.front();
  const Layout head = findLayout(first.bytes.data(), first.size);
  if (!head.scanData) return false;
  out.assign(first.bytes.data(), first.bytes.data() + first.size - 2);  // without its EOI
  out[head.sofHeight] = static_cast<uint8_t>(height >> 8);
  out[head.sofHeight + 1] = static_cast<uint8_t>(height);
  int mcuRowsDone = static_cast<int>(first.cinfo.image_height) / mcuRows;
  for (std::size_t i = 1; i < strips.size(); ++i) {
    const StripEncoder& s = *strips[i];
    const Layout l = findLayout(s.bytes.data(), s.size);
    if (!l.scanData) return false;
    out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(0xD0 + (mcuRowsDone - 1) % 8));
    out.insert(out.end(), s.bytes.data() + l.scanData, s.bytes.data() + s.size - 2);
    mcuRowsDone += static_cast<int>(s.cinfo.image_height) / mcuRows;
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return true;
}

// The helper task that encodes the second strip while the calling task encodes the first. One
// frame uses it at a time; a task that finds it busy encodes every strip itself.
}  // namespace jpegParts

using namespace jpegParts;

struct JpegStripHelper {
  // The process's helper, made with its task on first use; null when its task could not start.
  static JpegStripHelper* get() {
    std::call_once(jpegHelperOnce, [] {
      auto* h = new JpegStripHelper;  // lives as long as the process, like its task
      if (startTask([h] { h->run(); }))
        jpegStripHelper = h;
      else
        delete h;
    });
    return jpegStripHelper;
  }

  std::mutex frameMu;  // held by the frame that uses the helper

  void start(const Strip& strip) {
    {
      std::lock_guard lock(mu);
      job = strip;
      pending = true;
    }
    changed.notify_all();
  }

  // Waits for the strip given to start; null when its encode failed.
  StripEncoder* finish() {
    std::unique_lock lock(mu);
    changed.wait(lock, [this] { return !pending; });
    return ok ? &encoder : nullptr;
  }

 private:
  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [this] { return pending; });
      const Strip strip = job;
      lock.unlock();
      const bool done = encodeStrip(encoder, strip);
      lock.lock();
      ok = done;
      pending = false;
      changed.notify_all();
    }
  }

  std::mutex mu;
  std::condition_variable changed;
  Strip job{};
  bool pending = false, ok = false;
  StripEncoder encoder;
};

namespace {

// The calling task's encoders and its joined frame.
struct TaskEncoders {
  std::vector<std::unique_ptr<StripEncoder>> strips;
  std::vector<uint8_t> frame;
  StripEncoder& strip(std::size_t i) {
    while (strips.size() <= i) strips.push_back(std::make_unique<StripEncoder>());
    return *strips[i];
  }
};

bool validInput(const uint8_t* pixels, int width, int height, int pitch) {
  return pixels && width >= 1 && height >= 1 && width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION &&
         pitch >= 4 * width;
}

}  // namespace

bool encodeJpegInStrips(const uint8_t* pixels, int width, int height, int pitch, PixelOrder order, int quality,
                        int strips, JpegBytes& out) {
  thread_local TaskEncoders enc;
  out = {};
  if (!validInput(pixels, width, height, pitch)) return false;
  const std::vector<int> rows = stripRows(height, strips);
  std::vector<StripEncoder*> done;
  int first = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    StripEncoder& s = enc.strip(i);
    if (!encodeStrip(s, {pixels + static_cast<std::ptrdiff_t>(pitch) * first, width, rows[i], pitch, order, quality}))
      return false;
    done.push_back(&s);
    first += rows[i];
  }
  if (done.size() == 1) {
    out = {done[0]->bytes.data(), done[0]->size};
    return true;
  }
  if (!joinStrips(done, height, enc.frame)) return false;
  out = {enc.frame.data(), enc.frame.size()};
  return true;
}

bool encodeJpeg(const uint8_t* pixels, int width, int height, int pitch, PixelOrder order, int quality,
                JpegBytes& out) {
  out = {};
  if (!validInput(pixels, width, height, pitch)) return false;
  const std::vector<int> rows = stripRows(height, 2);
  JpegStripHelper* helper = rows.size() == 2 ? JpegStripHelper::get() : nullptr;
  std::unique_lock<std::mutex> useHelper;
  if (helper) useHelper = std::unique_lock(helper->frameMu, std::try_to_lock);
  if (!useHelper.owns_lock()) return encodeJpegInStrips(pixels, width, height, pitch, order, quality, 2, out);

  // The second strip on the helper, the first here, at the same time.
  thread_local TaskEncoders enc;
  helper->start({pixels + static_cast<std::ptrdiff_t>(pitch) * rows[0], width, rows[1], pitch, order, quality});
  const bool firstOk = encodeStrip(enc.strip(0), {pixels, width, rows[0], pitch, order, quality});
  StripEncoder* second = helper->finish();
  if (!firstOk || !second) return false;
  std::vector<StripEncoder*> strips = {&enc.strip(0), second};
  if (!joinStrips(strips, height, enc.frame)) return false;
  out = {enc.frame.data(), enc.frame.size()};
  return true;
}
