// JPEG encoding of screen frames with libjpeg-turbo (its SIMD code does the colour conversion,
// the DCT and the Huffman coding). A frame is encoded as two strips at once, the second on a
// helper task, and the strips are joined through restart markers into one baseline JPEG: the
// same picture a single encode gives, in little more than half the time on two cores.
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
// baseline JPEG (4:2:0, a restart marker after every row of 16-pixel blocks) at `quality`
// (1..100). The encoders and the output buffer are reused by the calling task's next call, so a
// steady stream of frames of one size allocates nothing here. Pictures too short to split, and
// calls made while another task's frame has the helper, are encoded on the calling task alone.
// False on failure (bad size, out of memory).
bool encodeJpeg(const uint8_t* pixels, int width, int height, int pitch, PixelOrder order, int quality,
                JpegBytes& out);

// The same encode, all on the calling task, cut into `strips` strips (fewer when the picture is
// short) that are joined as encodeJpeg joins them: 1 gives the single encode the joined strips
// must equal byte for byte.
bool encodeJpegInStrips(const uint8_t* pixels, int width, int height, int pitch, PixelOrder order, int quality,
                        int strips, JpegBytes& out);
