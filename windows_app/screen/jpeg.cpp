#include "screen/jpeg.h"

#include <turbojpeg.h>

namespace {

// The encoder and its output buffer (reusableJpegBuf), kept for the task's life. The buffer has
// room for the largest JPEG of the largest frame seen so far, so TurboJPEG never reallocates it.
struct Encoder {
  tjhandle handle = nullptr;
  unsigned char* buf = nullptr;
  unsigned long capacity = 0;
  ~Encoder() {
    if (buf) tjFree(buf);
    if (handle) tjDestroy(handle);
  }
};

}  // namespace

bool encodeJpeg(const uint8_t* pixels, int width, int height, int pitch, PixelOrder order, int quality,
                JpegBytes& out) {
  thread_local Encoder enc;
  out = {};
  if (!pixels || width < 1 || height < 1 || pitch < 4 * width) return false;
  if (!enc.handle && !(enc.handle = tjInitCompress())) return false;
  const unsigned long need = tjBufSize(width, height, TJSAMP_420);
  if (need == static_cast<unsigned long>(-1)) return false;
  if (need > enc.capacity) {
    if (enc.buf) tjFree(enc.buf);
    enc.capacity = 0;
    if (!(enc.buf = tjAlloc(static_cast<int>(need)))) return false;
    enc.capacity = need;
  }
  unsigned long size = enc.capacity;
  const int format = order == PixelOrder::BGRX ? TJPF_BGRX : TJPF_RGBA;
  if (tjCompress2(enc.handle, pixels, width, pitch, height, format, &enc.buf, &size, TJSAMP_420, quality,
                  TJFLAG_NOREALLOC) != 0)
    return false;
  out = {enc.buf, size};
  return true;
}
