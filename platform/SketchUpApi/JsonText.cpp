/*
 * Spells strings and numbers as JSON text. appendQuoted escapes or copies one character at a time,
 * with utf8SequenceLength deciding what may be copied; the append functions for numbers go through
 * a stack buffer filled by the write functions.
 */
#include "JsonText.h"

#include <charconv>
#include <cmath>

namespace skp::json {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t codePoint = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) { length = 2; codePoint = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07; }
  else return 0;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length, this rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two
  // bytes must reach.
  static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

void appendQuoted(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0x0F];
      ++i;
      continue;
    }
    const size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      // Skips just one byte, so a valid character right after a broken lead byte is still kept.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  out += '"';
}

char* writeNumber(char* at, double value) {
  if (!std::isfinite(value)) value = 0;
  if (value == 0) value = 0;  // no "-0"
  // The shortest form of a double takes at most 24 characters, so it fits; no terminating null is
  // written, and callers must use the returned end.
  return std::to_chars(at, at + kMaxNumberLength, value).ptr;
}

char* writeInteger(char* at, int64_t value) { return std::to_chars(at, at + kMaxNumberLength, value).ptr; }

void appendNumber(std::string& out, double value) {
  char buffer[kMaxNumberLength];
  out.append(buffer, writeNumber(buffer, value));
}

void appendInteger(std::string& out, int64_t value) {
  char buffer[kMaxNumberLength];
  out.append(buffer, writeInteger(buffer, value));
}

}  // namespace skp::json
