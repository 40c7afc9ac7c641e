// The two pictures the frame benchmarks encode, 960 x 540, as top-down BGRX (the DIB's bytes) and
// RGBA: the test pattern of flat 60-pixel blocks (a full view of the 120-pixel blocks), and a
// photo-like picture with smooth gradients, texture, edges and sensor noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct FramePicture {
  int w = 960, h = 540;
  std::vector<uint8_t> bgrx, rgba;
};

inline FramePicture makeFramePicture(bool photo) {
  FramePicture p;
  p.bgrx.resize(static_cast<size_t>(p.w) * p.h * 4);
  p.rgba.resize(p.bgrx.size());
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      double r, g, b;
      if (photo) {
        // sky-to-ground gradient, rolling hills, a textured field and a few hard-edged objects
        const double horizon = 260 + 40 * std::sin(x / 90.0) + 15 * std::sin(x / 23.0);
        if (y < horizon) {
          r = 110 + y * 0.3, g = 150 + y * 0.25, b = 235 - y * 0.1;
        } else {
          const double t = std::sin(x * 0.31 + y * 0.17) * std::sin(y * 0.53 - x * 0.07);
          r = 70 + 30 * t + (y - horizon) * 0.15, g = 120 + 40 * t, b = 40 + 20 * t;
        }
        if ((x - 700) * (x - 700) + (y - 150) * (y - 150) < 50 * 50) r = 250, g = 230, b = 120;  // sun
        if (x > 150 && x < 330 && y > 300 && y < 470) r = 150 + (x % 7) * 4, g = 60, b = 50;    // a house
        r += noise(rng), g += noise(rng), b += noise(rng);
      } else {
        const int bx = x / 60, by = y / 60;
        r = 15 * bx, g = 25 * by, b = (bx + by) % 2 ? 230 : 20;
      }
      const auto clamp = [](double v) { return static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v)))); };
      uint8_t* q = &p.bgrx[(static_cast<size_t>(y) * p.w + x) * 4];
      q[0] = clamp(b), q[1] = clamp(g), q[2] = clamp(r), q[3] = 0;
      uint8_t* s = &p.rgba[(static_cast<size_t>(y) * p.w + x) * 4];
      s[0] = clamp(r), s[1] = clamp(g), s[2] = clamp(b), s[3] = 255;
    }
  return p;
}
