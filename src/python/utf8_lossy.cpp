#include "python/utf8_lossy.hpp"

namespace wrenby::python {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the sequence that lead byte `c` starts and the allowed range of
// its first continuation byte; 0 when `c` cannot start a sequence.
struct Lead {
  int continuations;
  unsigned char lo;
  unsigned char hi;
};

Lead classify(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
  if (c == 0xE0) return {2, 0xA0, 0xBF};  // no overlong forms
  if (c >= 0xE1 && c <= 0xEC) return {2, 0x80, 0xBF};
  if (c == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (c >= 0xEE && c <= 0xEF) return {2, 0x80, 0xBF};
  if (c == 0xF0) return {3, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
  if (c == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// The length of the valid sequence at `i` (not ASCII), or 0 when invalid.
std::size_t valid_sequence(std::string_view bytes, std::size_t i) {
  Lead lead = classify(static_cast<unsigned char>(bytes[i]));
  if (lead.continuations == 0 || i + static_cast<std::size_t>(lead.continuations) >= bytes.size()) return 0;
  unsigned char lo = lead.lo;
  unsigned char hi = lead.hi;
  for (int k = 1; k <= lead.continuations; ++k) {
    auto d = static_cast<unsigned char>(bytes[i + k]);
    if (d < lo || d > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
  }
  return 1 + static_cast<std::size_t>(lead.continuations);
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = valid_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t ascii_end = i;
    while (ascii_end < n && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) ++ascii_end;
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == n) break;

    Lead lead = classify(static_cast<unsigned char>(bytes[i]));
    std::size_t j = i + 1;
    bool complete = lead.continuations > 0;
    unsigned char lo = lead.lo;
    unsigned char hi = lead.hi;
    for (int k = 0; complete && k < lead.continuations; ++k) {
      if (j >= n) {
        complete = false;
        break;
      }
      auto d = static_cast<unsigned char>(bytes[j]);
      if (d < lo || d > hi) {
        complete = false;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      ++j;
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

}  // namespace wrenby::python
