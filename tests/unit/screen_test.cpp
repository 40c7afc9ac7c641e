// Screen frames over the fake GDI: geometry, what the frames show, the release of every GDI
// object on every path, the cursor, the frame line and the stream loop's turns.
#include <gtest/gtest.h>

#include <atomic>

#include <turbojpeg.h>

#include <asio.hpp>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/state.h"
#include "fake/fake_gdi.h"
#include "fake/fake_sleep.h"
#include "loopback_server.h"
#include "screen/capture.h"
#include "screen/jpeg.h"
#include "screen/stream.h"
#include "service/connection.h"
#include "test_phone.h"
#include "waiting.h"

namespace {

// A screen of 120-pixel blocks whose colour names the block, so that a decoded frame tells
// which part of the screen it shows.
uint32_t blockColor(int x, int y) {
  const int bx = x / 120, by = y / 120;
  const uint32_t r = 15 * bx, g = 25 * by, b = (bx + by) % 2 ? 230 : 20;
  return r << 16 | g << 8 | b;
}

struct Rgb {
  int r, g, b;
};

std::vector<uint8_t> fromBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    acc = acc << 6 | static_cast<uint32_t>(std::strchr(alphabet, c) - alphabet);
    if ((bits += 6) >= 8) out.push_back(static_cast<uint8_t>(acc >> (bits -= 8)));
  }
  return out;
}

struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

Decoded decodeJpeg(const std::vector<uint8_t>& jpeg) {
  Decoded d;
  tjhandle h = tjInitDecompress();
  int subsamp = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.w, &d.h, &subsamp, &colorspace), 0);
  d.rgb.resize(static_cast<size_t>(d.w) * d.h * 3);
  EXPECT_EQ(tjDecompress2(h, jpeg.data(), jpeg.size(), d.rgb.data(), d.w, 0, d.h, TJPF_RGB, 0), 0);
  tjDestroy(h);
  return d;
}

bool near(Rgb a, uint32_t want, int tolerance = 12) {
  return std::abs(a.r - static_cast<int>(want >> 16)) <= tolerance &&
         std::abs(a.g - static_cast<int>((want >> 8) & 255)) <= tolerance &&
         std::abs(a.b - static_cast<int>(want & 255)) <= tolerance;
}

// Checks that the frame shows the block pattern of the source rectangle `g`, at the centre of
// every block that lies inside it; blocks under the cursor square are left out.
void expectShowsPattern(const Decoded& d, const FrameGeometry& g, POINT cursorTopLeft) {
  ASSERT_EQ(d.w, frameWidth);
  ASSERT_EQ(d.h, g.dstH);
  int checked = 0;
  for (int sy = 60; sy < fakeGdi.screenH; sy += 120)
    for (int sx = 60; sx < fakeGdi.screenW; sx += 120) {
      if (sx < g.srcX + 30 || sy < g.srcY + 30 || sx >= g.srcX + g.srcW - 30 || sy >= g.srcY + g.srcH - 30) continue;
      if (std::abs(sx - cursorTopLeft.x) < 90 && std::abs(sy - cursorTopLeft.y) < 90) continue;
      const int fx = (sx - g.srcX) * frameWidth / g.srcW, fy = (sy - g.srcY) * g.dstH / g.srcH;
      const Rgb got = d.at(fx, fy);
      EXPECT_TRUE(near(got, blockColor(sx, sy)))
          << "screen (" << sx << "," << sy << ") at frame (" << fx << "," << fy << "): " << got.r << "," << got.g
          << "," << got.b;
      ++checked;
    }
  EXPECT_GT(checked, 6);
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeGdi();
    resetFakeSleep();
    initSharedState();
    connectServiceCalls();
    fakeGdi.screenPixel = blockColor;
  }
  void TearDown() override {
    initSharedState();  // drops the test's connections
  }
};

TEST(FrameGeometry, CasesOfEveryScreenShape) {
  struct Case {
    const char* what;
    int sw, sh;
    double curX, curY;
    bool zoom;
    int srcX, srcY, srcW, srcH, dstH;
    double normCx, normCy;
  };
  const Case cases[] = {
      {"full HD full view", 1920, 1080, 960, 540, false, 0, 0, 1920, 1080, 540, 0.5, 0.5},
      {"full HD zoom, clamped right and top", 1920, 1080, 1900, 100, true, 960, 0, 960, 540, 540, 0.9792, 0.1852},
      {"full HD zoom, centred", 1920, 1080, 960, 540, true, 480, 270, 960, 540, 540, 0.5, 0.5},
      {"full HD zoom, clamped left and bottom", 1920, 1080, 10, 1075, true, 0, 540, 960, 540, 540, 0.0104, 0.9907},
      {"1440p zoom at the top left", 2560, 1440, 100, 100, true, 0, 0, 1280, 720, 540, 0.0781, 0.1389},
      {"portrait full view: 1707 lowered", 1080, 1920, 0, 0, false, 0, 0, 1080, 1920, 640, 0, 0},
      {"ultra-wide full view", 3440, 1440, 3440, 1440, false, 0, 0, 3440, 1440, 402, 1, 1},
      {"5:4 full view: 768 lowered", 1280, 1024, 640, 512, false, 0, 0, 1280, 1024, 640, 0.5, 0.5},
      {"tiny screen zoom: width minimum", 300, 200, 150, 100, true, 70, 50, 160, 100, 600, 0.5, 0.5},
      {"screen narrower than the zoom minimum", 100, 60, 50, 30, true, 0, 0, 160, 90, 540, 0.3125, 0.3333},
      {"very wide and flat: 270 raised", 4000, 500, 0, 0, false, 0, 0, 4000, 500, 270, 0, 0},
      {"cursor left of the primary screen", 1920, 1080, -500, 540, false, 0, 0, 1920, 1080, 540, 0, 0.5},
      {"cursor beyond the primary screen", 1920, 1080, 2500, 1300, false, 0, 0, 1920, 1080, 540, 1, 1},
      {"cursor beyond the primary screen in zoom", 1920, 1080, 2500, -40, true, 960, 0, 960, 540, 540, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameGeometry g = computeFrameGeometry(c.sw, c.sh, c.curX, c.curY, c.zoom);
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.srcX, c.srcX);
    EXPECT_EQ(g.srcY, c.srcY);
    EXPECT_EQ(g.srcW, c.srcW);
    EXPECT_EQ(g.srcH, c.srcH);
    EXPECT_EQ(g.dstH, c.dstH);
    EXPECT_NEAR(g.normCx, c.normCx, 0.00005);
    EXPECT_NEAR(g.normCy, c.normCy, 0.00005);
  }
  for (const auto& [sw, sh] : {std::pair{0, 1080}, std::pair{1920, 0}, std::pair{-1, -1}}) {
    const FrameGeometry g = computeFrameGeometry(sw, sh, 10, 10, true);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.normCx, 0.5);
    EXPECT_EQ(g.normCy, 0.5);
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [in, want] : cases)
    EXPECT_EQ(base64(reinterpret_cast<const uint8_t*>(in.data()), in.size()), want) << in;
}

// The capture hands the DIB's bytes to the encoder as they are; that is only right if it gives
// the JPEG that the RGBA conversion would.
TEST(Jpeg, BgrxStraightFromTheDibEncodesLikeRgba) {
  std::mt19937 rng(7);
  const int w = 960, h = 540;
  std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4), rgba(bgrx.size());
  for (size_t i = 0; i < bgrx.size(); i += 4) {
    const size_t p = i / 4;
    const uint8_t r = static_cast<uint8_t>(p % w / 4 + rng() % 16), g = static_cast<uint8_t>(p / w / 3 + rng() % 16),
                  b = static_cast<uint8_t>(rng());
    bgrx[i] = b, bgrx[i + 1] = g, bgrx[i + 2] = r, bgrx[i + 3] = static_cast<uint8_t>(rng());  // junk fourth byte
    rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
  }
  JpegBytes out;
  ASSERT_TRUE(encodeJpeg(bgrx.data(), w, h, 4 * w, PixelOrder::BGRX, 68, out));
  const std::vector<uint8_t> fromBgrx(out.data, out.data + out.size);
  ASSERT_TRUE(encodeJpeg(rgba.data(), w, h, 4 * w, PixelOrder::RGBA, 68, out));
  EXPECT_EQ(fromBgrx, std::vector<uint8_t>(out.data, out.data + out.size));
  // Baseline: a start-of-frame 0 marker (FFC0), no progressive (FFC2) one.
  const std::string bytes(fromBgrx.begin(), fromBgrx.end());
  EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
  EXPECT_FALSE(encodeJpeg(bgrx.data(), 0, h, 4 * w, PixelOrder::BGRX, 68, out));
}

// A picture with detail everywhere, so every strip's data differs; `pitch` may leave a gap after
// each row, which must never be encoded.
std::vector<uint8_t> noisyPicture(int w, int h, int pitch, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<size_t>(pitch) * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y) * pitch + 4 * static_cast<size_t>(x)];
      p[0] = static_cast<uint8_t>(x * 3 + rng() % 40), p[1] = static_cast<uint8_t>(y * 2 + rng() % 40);
      p[2] = static_cast<uint8_t>((x ^ y) + rng() % 40), p[3] = 0;
    }
  return px;
}

std::vector<uint8_t> bytesOf(const JpegBytes& j) { return {j.data, j.data + j.size}; }

// Strips encoded apart and joined through restart markers must give exactly the JPEG of one
// encode: same headers with the whole height, same data, markers numbered in one cycle.
TEST(Jpeg, JoinedStripsEqualOneEncodeByteForByte) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{960, 540}, Size{960, 270}, Size{960, 640}, Size{333, 1000}, Size{17, 33}, Size{1, 1}})
    for (const int pad : {0, 12}) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " pad " + std::to_string(pad));
      const int pitch = 4 * size.w + pad;
      const auto px = noisyPicture(size.w, size.h, pitch, static_cast<unsigned>(size.w * size.h));
      JpegBytes out;
      ASSERT_TRUE(encodeJpegInStrips(px.data(), size.w, size.h, pitch, PixelOrder::BGRX, 68, 1, out));
      const auto single = bytesOf(out);
      const Decoded d = decodeJpeg(single);
      EXPECT_EQ(d.w, size.w);
      EXPECT_EQ(d.h, size.h);
      for (const int strips : {2, 3, 4}) {
        ASSERT_TRUE(encodeJpegInStrips(px.data(), size.w, size.h, pitch, PixelOrder::BGRX, 68, strips, out));
        EXPECT_EQ(bytesOf(out), single) << strips << " strips";
      }
      ASSERT_TRUE(encodeJpeg(px.data(), size.w, size.h, pitch, PixelOrder::BGRX, 68, out));
      EXPECT_EQ(bytesOf(out), single) << "with the helper task";
    }
}

// A picture of 16 x 16 tiles, each one of eight colours far apart, in the given byte order, with
// `pad` bytes of 0xEE after each row; and its colour at a tile.
constexpr uint32_t tileColours[] = {0xE01010, 0x10E010, 0x1010E0, 0xE0E010, 0x10E0E0, 0xE010E0, 0xF0F0F0, 0x202020};
uint32_t tileColour(int tx, int ty) { return tileColours[(tx * 3 + ty * 5) % 8]; }

std::vector<uint8_t> tiledPicture(int w, int h, int pad, PixelOrder order) {
  const int pitch = 4 * w + pad;
  std::vector<uint8_t> px(static_cast<size_t>(pitch) * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = tileColour(x / 16, y / 16);
      const uint8_t r = c >> 16, g = (c >> 8) & 255, b = c & 255;
      uint8_t* p = &px[static_cast<size_t>(y) * pitch + 4 * static_cast<size_t>(x)];
      if (order == PixelOrder::BGRX)
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0x5A;  // the fourth byte is never read
      else
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return px;
}

// What the encoder made, decoded by the test: the size asked for, and in the middle of every
// whole tile that tile's colour (JPEG moves a colour a little, never to another of the eight).
// Row gaps encoded, swapped channels or a strip out of place show as a tile of another colour.
TEST(Jpeg, DecodesToThePixelsItWasGiven) {
  struct Case {
    int w, h, pad;
    PixelOrder order;
    int strips;
  } cases[] = {{960, 540, 0, PixelOrder::BGRX, 1},
               {960, 540, 12, PixelOrder::BGRX, 3},
               {333, 1000, 12, PixelOrder::BGRX, 4},
               {64, 48, 0, PixelOrder::RGBA, 1},
               {100, 70, 8, PixelOrder::RGBA, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " pad " + std::to_string(c.pad) + " strips " +
                 std::to_string(c.strips) + (c.order == PixelOrder::BGRX ? " BGRX" : " RGBA"));
    const auto px = tiledPicture(c.w, c.h, c.pad, c.order);
    JpegBytes out;
    ASSERT_TRUE(encodeJpegInStrips(px.data(), c.w, c.h, 4 * c.w + c.pad, c.order, 68, c.strips, out));
    const Decoded d = decodeJpeg(bytesOf(out));
    ASSERT_EQ(d.w, c.w);
    ASSERT_EQ(d.h, c.h);
    int wrong = 0;
    for (int ty = 0; ty < c.h / 16; ++ty)
      for (int tx = 0; tx < c.w / 16; ++tx)
        if (!near(d.at(16 * tx + 8, 16 * ty + 8), tileColour(tx, ty), 24)) ++wrong;
    EXPECT_EQ(wrong, 0) << "tiles of another colour";
  }
}

// Frames from several tasks at once: one has the helper, the others encode alone, and every
// frame is still the one encode's.
TEST(ConcurrentJpeg, FramesFromSeveralTasksAtOnceAreEachRight) {
  constexpr int w = 480, h = 300, tasks = 3, frames = 20;
  std::vector<std::vector<uint8_t>> pictures, expected;
  for (int t = 0; t < tasks; ++t) {
    pictures.push_back(noisyPicture(w, h, 4 * w, static_cast<unsigned>(t)));
    JpegBytes out;
    ASSERT_TRUE(encodeJpegInStrips(pictures.back().data(), w, h, 4 * w, PixelOrder::BGRX, 68, 1, out));
    expected.push_back(bytesOf(out));
  }
  std::vector<int> wrong(tasks, 0);
  TestTasks encoders;
  for (int t = 0; t < tasks; ++t)
    startTestTask(encoders, [&, t] {
      for (int i = 0; i < frames; ++i) {
        JpegBytes out;
        if (!encodeJpeg(pictures[t].data(), w, h, 4 * w, PixelOrder::BGRX, 68, out) || bytesOf(out) != expected[t])
          ++wrong[t];
      }
    });
  finishTestTasks(encoders);
  EXPECT_EQ(wrong, std::vector<int>(tasks, 0));
}

// Every geometry worked out by hand from the rule for a 1920 x 1080 screen: the full view is the
// whole screen; the zoom view a 960 x 540 crop centred on the cursor and kept on the screen; the
// output 960 wide and 960 * srcH / srcW high; the cursor as a fraction of the crop.
TEST_F(Screen, FullAndZoomFramesShowTheMappedScreenWithTheCursor) {
  fakeGdi.hotspotX = 5;
  fakeGdi.hotspotY = 7;
  struct Case {
    const char* mode;
    POINT cursor;
    FrameGeometry g;
  };
  const Case cases[] = {
      {"full", {960, 540}, {true, 0, 0, 1920, 1080, 540, 0.5, 0.5}},
      {"zoom", {1900, 100}, {true, 960, 0, 960, 540, 540, 940.0 / 960, 100.0 / 540}},  // right and top edges
      {"zoom", {10, 1075}, {true, 0, 540, 960, 540, 540, 10.0 / 960, 535.0 / 540}},    // left and bottom edges
      {"zoom", {700, 600}, {true, 220, 330, 960, 540, 540, 0.5, 0.5}},
      {"anything", {300, 900}, {true, 0, 0, 1920, 1080, 540, 300.0 / 1920, 900.0 / 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.cursor.x) + "," + std::to_string(c.cursor.y));
    fakeGdi.cursorPos = c.cursor;
    const ScreenFrame f = captureWindowsScreenFrame(c.mode);
    ASSERT_TRUE(f.ok);
    const FrameGeometry& g = c.g;
    EXPECT_DOUBLE_EQ(f.normCx, g.normCx);
    EXPECT_DOUBLE_EQ(f.normCy, g.normCy);
    const Decoded d = decodeJpeg(fromBase64(f.frame));
    const POINT top{c.cursor.x - 5, c.cursor.y - 7};
    expectShowsPattern(d, g, top);
    // The cursor square, hotspot on the cursor, drawn into the unscaled capture: 16 pixels across
    // in zoom (1:1 here), 8 in the halved full view.
    const double scale = double{frameWidth} / g.srcW;
    const int cx = static_cast<int>((top.x - g.srcX + 8) * scale), cy = static_cast<int>((top.y - g.srcY + 8) * scale);
    EXPECT_TRUE(near(d.at(cx, cy), fakeGdi.cursorColor, 40));
  }
  EXPECT_EQ(fakeGdi.liveDcs, 0);
  EXPECT_EQ(fakeGdi.liveObjects, 0);
}

// The full screen is copied in two bands (see capture.cpp); the frame test above shows that they
// join into one picture.
TEST_F(Screen, EveryObjectIsGivenBackInReverseOrder) {
  ASSERT_TRUE(captureWindowsScreenFrame("full").ok);
  // screen 2, capture DC 3, capture bitmap 4, icon bitmaps 5 and 6, output DC 7, DIB 8; 1 is the
  // memory DCs' stock bitmap.
  const std::vector<std::string> want = {
      "GetDC->2", "CreateCompatibleDC->3", "CreateCompatibleBitmap(1920x1080)->4", "SelectObject(3,4)->1",
      "BitBlt(3,0,0,1920x546,2,0,0)", "BitBlt(3,0,546,1920x534,2,0,546)", "GetIconInfo", "DeleteObject(6)", "DeleteObject(5)",
      "DrawIconEx(3,960,540)", "CreateCompatibleDC->7", "CreateDIBSection(960x540)->8", "SelectObject(7,8)->1",
      "SetStretchBltMode(7,3)", "StretchBlt(7,960x540,3,1920x1080)", "GdiFlush",
      // released after the encoding, in reverse order of acquisition
      "SelectObject(7,1)->8", "DeleteObject(8)", "DeleteDC(7)", "SelectObject(3,1)->4", "DeleteObject(4)",
      "DeleteDC(3)", "ReleaseDC(2)"};
  EXPECT_EQ(fakeGdi.log, want);
  EXPECT_EQ(fakeGdi.liveDcs, 0);
  EXPECT_EQ(fakeGdi.liveObjects, 0);
}

TEST_F(Screen, AFailedStepGivesNoFrameAndReleasesOnlyWhatWasObtained) {
  struct Case {
    const char* call;
    int nth;
    std::vector<std::string> releases;  // the log after the failed call
  };
  const Case cases[] = {
      {"GetDC", 1, {}},
      {"CreateCompatibleDC", 1, {"ReleaseDC(2)"}},
      {"CreateCompatibleBitmap", 1, {"DeleteDC(3)", "ReleaseDC(2)"}},
      {"BitBlt", 1, {"SelectObject(3,1)->4", "DeleteObject(4)", "DeleteDC(3)", "ReleaseDC(2)"}},
      {"CreateCompatibleDC", 2, {"SelectObject(3,1)->4", "DeleteObject(4)", "DeleteDC(3)", "ReleaseDC(2)"}},
      {"CreateDIBSection", 1,
       {"DeleteDC(7)", "SelectObject(3,1)->4", "DeleteObject(4)", "DeleteDC(3)", "ReleaseDC(2)"}},
      {"CreateDIBSection.bits", 1,  // a bitmap without its pixel pointer is given back too
       {"DeleteObject(8)", "DeleteDC(7)", "SelectObject(3,1)->4", "DeleteObject(4)", "DeleteDC(3)", "ReleaseDC(2)"}},
      {"StretchBlt", 1,
       {"SelectObject(7,1)->8", "DeleteObject(8)", "DeleteDC(7)", "SelectObject(3,1)->4", "DeleteObject(4)",
        "DeleteDC(3)", "ReleaseDC(2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
    resetFakeGdi();
    fakeGdi.screenPixel = blockColor;
    fakeGdi.cursorPos = {1900, 100};
    fakeGdi.failAt[c.call] = c.nth;
    const ScreenFrame f = captureWindowsScreenFrame("zoom");
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(f.frame.empty());
    EXPECT_NEAR(f.normCx, 0.9792, 0.00005);  // computed before the capture failed
    EXPECT_NEAR(f.normCy, 0.1852, 0.00005);
    // Everything after the failing call is the clean-up.
    std::vector<std::string> after;
    const std::string failed = std::string(c.call).substr(0, std::string(c.call).find('.'));
    int seen = 0;
    for (size_t i = 0; i < fakeGdi.log.size(); ++i)
      if (fakeGdi.log[i].rfind(failed, 0) == 0 && ++seen == c.nth) {
        after.assign(fakeGdi.log.begin() + static_cast<long>(i) + 1, fakeGdi.log.end());
        break;
      }
    EXPECT_EQ(after, c.releases);
    EXPECT_EQ(fakeGdi.liveDcs, 0);
    EXPECT_EQ(fakeGdi.liveObjects, 0);
  }
}

TEST_F(Screen, ZeroSizedScreenGivesNoFrameAndTouchesNoGdi) {
  fakeGdi.screenW = 0;
  const ScreenFrame f = captureWindowsScreenFrame("full");
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.normCx, 0.5);
  EXPECT_EQ(f.normCy, 0.5);
  EXPECT_TRUE(fakeGdi.log.empty());
}

TEST_F(Screen, CursorDrawing) {
  struct Case {
    const char* what;
    std::function<void()> script;
    bool drawn;
    POINT at;  // in the capture, whose (0, 0) is screen (100, 50)
  };
  const Case cases[] = {
      {"hotspot subtracted", [] { fakeGdi.hotspotX = 11, fakeGdi.hotspotY = 3; }, true, {860 - 11, 490 - 3}},
      {"monochrome cursor (mask only)", [] { fakeGdi.iconHasColor = false; }, true, {860, 490}},
      {"no icon info: drawn without hotspot", [] { fakeGdi.iconInfoOk = false, fakeGdi.hotspotX = 11; }, true,
       {860, 490}},
      {"hidden cursor", [] { fakeGdi.cursorFlags = 0; }, false, {}},
      {"no cursor", [] { fakeGdi.cursor = nullptr; }, false, {}},
      {"cursor info fails", [] { fakeGdi.cursorInfoOk = false; }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFakeGdi();
    c.script();
    const HDC dc = win::CreateCompatibleDC(win::GetDC(nullptr));
    fakeGdi.log.clear();
    drawNativeWindowsCursor(dc, 100, 50);
    if (c.drawn) {
      ASSERT_EQ(fakeGdi.log.back(), "DrawIconEx(3," + std::to_string(c.at.x) + "," + std::to_string(c.at.y) + ")");
    } else {
      EXPECT_TRUE(fakeGdi.log.empty());
    }
    EXPECT_EQ(fakeGdi.liveObjects, 0);  // the icon's bitmaps went straight back
  }
}

TEST_F(Screen, FailedCursorDrawingStillYieldsTheFrame) {
  fakeGdi.drawIconOk = false;
  fakeGdi.cursorPos = {1900, 100};
  const ScreenFrame f = captureWindowsScreenFrame("zoom");
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(fakeGdi.drawnCursors.empty());
  const FrameGeometry zoomAtTopRight{true, 960, 0, 960, 540, 540, 940.0 / 960, 100.0 / 540};
  expectShowsPattern(decodeJpeg(fromBase64(f.frame)), zoomAtTopRight, {-999, -999});
}

TEST(ScreenFrameLine, ExactTextWithFourDecimals) {
  EXPECT_EQ(formatScreenFrameLine("QUJD", 0.5, 0.5),
            "{\"type\":\"screen_frame\",\"frame\":\"QUJD\",\"cx\":0.5000,\"cy\":0.5000}\n");
  EXPECT_EQ(formatScreenFrameLine("", 0.979166666, 0.185185185),
            "{\"type\":\"screen_frame\",\"frame\":\"\",\"cx\":0.9792,\"cy\":0.1852}\n");
  EXPECT_EQ(formatScreenFrameLine("x", 0, 1), "{\"type\":\"screen_frame\",\"frame\":\"x\",\"cx\":0.0000,\"cy\":1.0000}\n");
}

// Connections that nobody reads: the turn only queues to them.
struct Phones {
  asio::io_context io;
  std::vector<std::shared_ptr<Connection>> list;
  explicit Phones(int n) {
    std::lock_guard lock(clientsMu);
    for (int i = 0; i < n; ++i) {
      list.push_back(std::make_shared<Connection>(asio::ip::tcp::socket(io)));
      list.back()->greeted = true;  // past its first snapshot
      clients.insert(list.back());
    }
  }
  // Out of the set before the io_context they were made with goes.
  ~Phones() {
    std::lock_guard lock(clientsMu);
    for (const auto& c : list) clients.erase(c);
  }
  // Takes the lines queued to phone `i`.
  std::vector<Line> take(int i) {
    std::lock_guard lock(list[i]->queueMu);
    std::vector<Line> lines(list[i]->queue.begin(), list[i]->queue.end());
    list[i]->queue.clear();
    list[i]->queuedBytes = 0;
    return lines;
  }
};

void switchStream(bool active, const std::string& mode = "full") {
  std::lock_guard lock(screenStreamMu);
  screenStreamActive = active;
  screenStreamMode = mode;
}

int captures() { return fakeGdi.calls["GetDC"]; }

// For tests where the picture does not matter: fewer pixels for the fake to copy.
void smallScreen() { fakeGdi.screenW = 640, fakeGdi.screenH = 360; }

TEST_F(Screen, NoCaptureWhileSwitchedOffPausedOrWithoutPhones) {
  smallScreen();
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Idle);  // off, no phone
  switchStream(true);
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Waiting);  // on, no phone
  EXPECT_EQ(captures(), 0);

  Phones phones(1);
  {
    std::lock_guard lock(clientsMu);
    servicePaused = true;
  }
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Waiting);
  EXPECT_EQ(captures(), 0);
  {
    std::lock_guard lock(clientsMu);
    servicePaused = false;
  }
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Sent);  // resuming needs no new start
  EXPECT_EQ(captures(), 1);
  switchStream(false);
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Idle);
  EXPECT_EQ(captures(), 1);
}

TEST_F(Screen, EveryPhoneGetsTheSameFrameLineAndAModeSwitchTakesTheNextFrame) {
  Phones phones(2);
  fakeGdi.cursorPos = {1900, 100};
  switchStream(true, "full");
  ASSERT_EQ(screenStreamTurn(), StreamTurn::Sent);
  const auto a = phones.take(0), b = phones.take(1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(*a[0], *b[0]);
  EXPECT_EQ(a[0]->substr(0, 34), "{\"type\":\"screen_frame\",\"frame\":\"/9");  // a JPEG's FFD8 in Base64
  EXPECT_NE(a[0]->find("\",\"cx\":0.9896,\"cy\":0.0926}\n"), std::string::npos);

  switchStream(true, "zoom");
  fakeGdi.log.clear();
  ASSERT_EQ(screenStreamTurn(), StreamTurn::Sent);
  const std::string blit = fakeGdiLogFrom("BitBlt").at(0);
  EXPECT_NE(blit.find(",960x540,"), std::string::npos) << blit;  // the zoom region...
  EXPECT_TRUE(blit.ends_with(",960,0)")) << blit;                  // ...clamped right and top
  const auto z = phones.take(0);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_NE(z[0]->find("\",\"cx\":0.9792,\"cy\":0.1852}\n"), std::string::npos);
}

TEST_F(Screen, APhoneStillBehindSkipsFramesInsteadOfQueueingThem) {
  smallScreen();
  Phones phones(2);
  switchStream(true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(screenStreamTurn(), StreamTurn::Sent);
    phones.take(1);  // phone 1 keeps up, phone 0 reads nothing
  }
  EXPECT_EQ(phones.take(0).size(), 1u);
}

TEST_F(Screen, FailedCaptureSkipsTheTurnOnly) {
  smallScreen();
  Phones phones(1);
  switchStream(true);
  fakeGdi.failAt["BitBlt"] = 1;
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Failed);
  EXPECT_TRUE(phones.take(0).empty());
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Sent);
  EXPECT_EQ(phones.take(0).size(), 1u);
}

// --- Several monitors: a 1280 x 1024 one left of the primary, the 1920 x 1080 primary, a
// 1280 x 1024 one right of it ---

// Blocks of 120 pixels named by their place on the desk, from its left edge at x = -1280.
uint32_t deskColor(int x, int y) {
  const int bx = (x + 1280) / 120, by = y / 120;
  const uint32_t r = 6 * bx, g = 25 * by, b = (bx + by) % 2 ? 230 : 20;
  return r << 16 | g << 8 | b;
}

void threeMonitors() {
  setFakeMonitors({{-1280, 0, 0, 1024}, {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
  fakeGdi.screenPixel = deskColor;
}

// Checks that the frame shows the desk's blocks inside the source rectangle `g` (desk pixels),
// away from the cursor at `cursor`.
void expectShowsDesk(const Decoded& d, const FrameGeometry& g, POINT cursor) {
  ASSERT_EQ(d.w, frameWidth);
  ASSERT_EQ(d.h, g.dstH);
  int checked = 0;
  for (int sy = 60; sy < g.srcY + g.srcH; sy += 120)
    for (int sx = -1280 + 60; sx < g.srcX + g.srcW; sx += 120) {
      if (sx < g.srcX + 30 || sy < g.srcY + 30 || sx >= g.srcX + g.srcW - 30 || sy >= g.srcY + g.srcH - 30) continue;
      if (std::abs(sx - cursor.x) < 90 && std::abs(sy - cursor.y) < 90) continue;
      const int fx = (sx - g.srcX) * frameWidth / g.srcW, fy = (sy - g.srcY) * g.dstH / g.srcH;
      const Rgb got = d.at(fx, fy);
      EXPECT_TRUE(near(got, deskColor(sx, sy))) << "desk (" << sx << "," << sy << ")";
      ++checked;
    }
  EXPECT_GT(checked, 6);
}

TEST_F(Screen, FramesShowTheMonitorThatHoldsTheCursor) {
  threeMonitors();
  struct Case {
    const char* what;
    const char* mode;
    POINT cursor;
    FrameGeometry g;  // in desk pixels
  };
  const Case cases[] = {
      {"the right monitor, full: its 1280 x 1024, height 768 lowered", "full", {2560, 512},
       {true, 1920, 0, 1280, 1024, 640, 0.5, 0.5}},
      {"the right monitor, zoom at its bottom right: the region stays inside it", "zoom", {3190, 1000},
       {true, 2560, 512, 640, 512, 640, 630.0 / 640, 488.0 / 512}},
      {"the left monitor, zoom at its top left", "zoom", {-1270, 10}, {true, -1280, 0, 640, 512, 640, 10.0 / 640, 10.0 / 512}},
      {"the left monitor, full", "full", {-320, 256}, {true, -1280, 0, 1280, 1024, 640, 0.75, 0.25}},
      {"the primary, zoom at its right edge: not into the next monitor", "zoom", {1910, 900},
       {true, 960, 540, 960, 540, 540, 950.0 / 960, 360.0 / 540}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakeGdi.cursorPos = c.cursor;
    fakeGdi.log.clear();
    const ScreenFrame f = captureWindowsScreenFrame(c.mode);
    ASSERT_TRUE(f.ok);
    EXPECT_DOUBLE_EQ(f.normCx, c.g.normCx);
    EXPECT_DOUBLE_EQ(f.normCy, c.g.normCy);
    const std::string blit = fakeGdiLogFrom("BitBlt").at(0);
    EXPECT_TRUE(blit.ends_with("," + std::to_string(c.g.srcX) + "," + std::to_string(c.g.srcY) + ")")) << blit;
    expectShowsDesk(decodeJpeg(fromBase64(f.frame)), c.g, c.cursor);
    // The cursor drawn where it is on that monitor.
    EXPECT_EQ(fakeGdi.drawnCursors.back().x, c.cursor.x - c.g.srcX);
    EXPECT_EQ(fakeGdi.drawnCursors.back().y, c.cursor.y - c.g.srcY);
  }
  EXPECT_EQ(fakeGdi.liveDcs, 0);
  EXPECT_EQ(fakeGdi.liveObjects, 0);
}

Decoded frameOf(const std::string& line) {
  const size_t from = line.find("\"frame\":\"") + 9, to = line.find('"', from);
  return decodeJpeg(fromBase64(line.substr(from, to - from)));
}

// A monitor unplugged while frames flow: the frame follows the cursor to a remaining monitor, and
// no frame goes out with the size of the monitor that went, not even the one being made then.
TEST_F(Screen, AMonitorUnpluggedWhileStreamingGivesNoFrameOfItsSize) {
  threeMonitors();
  Phones phones(1);
  switchStream(true);
  fakeGdi.cursorPos = {2560, 512};
  ASSERT_EQ(screenStreamTurn(), StreamTurn::Sent);
  auto lines = phones.take(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frameOf(*lines[0]).h, 640);  // the right monitor's 1280 x 1024

  // Unplugged while its pixels are copied: that frame is dropped.
  fakeGdi.onBitBlt = [] {
    fakeGdi.onBitBlt = nullptr;
    unplugFakeMonitor(2);
  };
  EXPECT_EQ(screenStreamTurn(), StreamTurn::Failed);
  EXPECT_TRUE(phones.take(0).empty());

  // The next frame is the primary's, nearest to the cursor left where the monitor was.
  ASSERT_EQ(screenStreamTurn(), StreamTurn::Sent);
  lines = phones.take(0);
  ASSERT_EQ(lines.size(), 1u);
  const Decoded d = frameOf(*lines[0]);
  EXPECT_EQ(d.h, 540);
  expectShowsDesk(d, {true, 0, 0, 1920, 1080, 540, 1, 0.5}, {-999, -999});
  EXPECT_NE(lines[0]->find("\"cx\":1.0000,\"cy\":0.4741}"), std::string::npos) << lines[0]->substr(lines[0]->size() - 40);
  EXPECT_EQ(fakeGdi.liveDcs, 0);
  EXPECT_EQ(fakeGdi.liveObjects, 0);
}

struct StopLoop {};

// The manifest alone makes the process DPI aware: the loop's first call raises the timer.
TEST_F(Screen, LoopRaisesTheTimerTo1msAndPauses8msBeforeEveryTurn) {
  smallScreen();
  Phones phones(1);
  switchStream(true);
  int turns = 0;
  setFakeSleepHook([&](DWORD) {
    phones.take(0);  // the phone reads what it was sent
    if (++turns > 3) throw StopLoop{};
  });
  EXPECT_THROW(runScreenStreamLoop(), StopLoop);
  EXPECT_EQ(fakeGdi.log[0], "timeBeginPeriod(1)");
  EXPECT_EQ(fakeSleep.sleeps, (std::vector<DWORD>{8, 8, 8, 8}));
  EXPECT_EQ(captures(), 3);
}

// A phone that stops reading costs nothing: after the frame it did not take, the loop sleeps with
// the timer resolution given back, and the next frame comes once the phone has read again.
TEST_F(Screen, LoopSleepsWhileNoPhoneHasRoomAndGivesTheTimerBack) {
  smallScreen();
  Phones phones(1);
  switchStream(true);
  std::atomic<int> sleeps{0};
  std::atomic<bool> stop{false};
  setFakeSleepHook([&](DWORD) {
    ++sleeps;
    if (stop) throw StopLoop{};
  });
  std::thread loop([] {
    try {
      runScreenStreamLoop();
    } catch (const StopLoop&) {
    }
  });
  const auto quiet = [] {
    std::lock_guard lock(screenStreamMu);
    return screenStreamAsleep.load();
  };
  // The frame, then one more pause after which the phone still has not taken it.
  ASSERT_TRUE(eventually([&] { return quiet() && sleeps == 2; }));
  EXPECT_EQ(captures(), 1);
  EXPECT_FALSE(fakeGdiLogFrom("timeEndPeriod").empty()) << "the fine timer is given back";
  EXPECT_TRUE(fakeGdi.timerPeriods.empty());

  phones.take(0);
  wakeScreenStream();
  ASSERT_TRUE(eventually([&] { return quiet() && sleeps == 4; }));
  EXPECT_EQ(captures(), 2);

  stop = true;
  phones.take(0);
  wakeScreenStream();
  joinWithin(loop, "the screen stream loop");
}

// Being greeted is what gives a new phone room: a stream that is on and waits for a phone with room
// wakes for the greeting, even when the greeting went out whole at once and nothing ever queued.
TEST_F(Screen, APhoneGreetedWhileTheStreamWaitsGetsFrames) {
  smallScreen();
  ASSERT_TRUE(startFromNoPhone());
  switchStream(true);
  std::atomic<bool> stop{false};
  setFakeSleepHook([&](DWORD) {
    if (stop) throw StopLoop{};
  });
  std::thread loop([] {
    try {
      runScreenStreamLoop();
    } catch (const StopLoop&) {
    }
  });
  ASSERT_TRUE(eventually([] { return screenStreamAsleep.load(); })) << "no phone: the stream waits";

  TestPhone phone;
  connectPhoneFrom(phone, "127.0.0.2");
  const auto greeting = readLine(phone);
  ASSERT_TRUE(greeting);
  EXPECT_TRUE(greeting->starts_with("{\"type\":\"state\"")) << *greeting;
  const auto frame = readLine(phone);
  ASSERT_TRUE(frame) << "the greeted phone gets frames";
  EXPECT_TRUE(frame->starts_with("{\"type\":\"screen_frame\"")) << frame->substr(0, 40);

  stop = true;
  wakeScreenStream();
  joinWithin(loop, "the screen stream loop");
  phone.socket.close();
  EXPECT_TRUE(eventually([] { return getClientCount() == 0; }));
}

}  // namespace
