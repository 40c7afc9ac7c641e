// Base64 as every part of the program writes it: the standard alphabet, "=" padding, no line
// breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the Base64 form of `size` bytes at `data` to `out`.
void appendBase64(std::string& out, const uint8_t* data, std::size_t size);

inline std::string base64(const uint8_t* data, std::size_t size) {
  std::string out;
  appendBase64(out, data, size);
  return out;
}
