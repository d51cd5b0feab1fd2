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

// Where the sequence that starts at `i` (not ASCII) ends, and whether it is
// valid. An invalid one ends before the first byte that does not fit it, so
// its valid start (at most one lead byte and its fitting continuations) is
// one replaced unit.
struct Sequence {
  std::size_t end;
  bool valid;
};

Sequence sequence_at(std::string_view bytes, std::size_t i) {
  Lead lead = classify(static_cast<unsigned char>(bytes[i]));
  std::size_t j = i + 1;
  if (lead.continuations == 0) return {j, false};
  unsigned char lo = lead.lo;
  unsigned char hi = lead.hi;
  for (int k = 0; k < lead.continuations; ++k, ++j) {
    if (j >= bytes.size()) return {j, false};
    auto d = static_cast<unsigned char>(bytes[j]);
    if (d < lo || d > hi) return {j, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {j, true};
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Sequence seq = sequence_at(bytes, i);
    if (!seq.valid) return false;
    i = seq.end;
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

    Sequence seq = sequence_at(bytes, i);
    if (seq.valid) {
      out.append(bytes.substr(i, seq.end - i));
    } else {
      out.append(kReplacement);
    }
    i = seq.end;
  }
  return out;
}

}  // namespace wrenby::python
