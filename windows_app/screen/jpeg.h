// JPEG encoding of screen frames with libjpeg-turbo's TurboJPEG API.
#pragma once

#include <cstddef>
#include <cstdint>

// How the four bytes of a pixel are laid out. A GDI DIB section holds blue, green, red and an
// unused byte.
enum class PixelOrder { BGRX, RGBA };

// The encoded frame: valid until the same task encodes again.
struct JpegBytes {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Encodes `height` rows of `width` 4-byte pixels, top row first, `pitch` bytes apart, as a
// baseline JPEG (4:2:0) at `quality` (1..100). The encoder and its output buffer belong to the
// calling task and are reused by its next call, so a steady stream of frames of one size allocates
// nothing here. False on failure (bad size, out of memory).
bool encodeJpeg(const uint8_t* pixels, int width, int height, int pitch, PixelOrder order, int quality,
                JpegBytes& out);
