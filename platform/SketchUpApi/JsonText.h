// The text rules that the document writer, its reader and the summary share: how a
// string is quoted and how a number is spelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace skp::json {

// Appends `text` as a JSON string literal (quotes included). Bytes that are not valid
// UTF-8 are replaced by U+FFFD so the file stays a valid JSON text.
void appendQuoted(std::string& out, const std::string& text);

// Shortest text that reads back as the same double; non-finite values, which JSON
// cannot hold, are written as 0.
void appendNumber(std::string& out, double value);
void appendInteger(std::string& out, int64_t value);

// The same spellings written at `at`, which has room for kMaxNumberLength characters;
// they answer the end of what they wrote.
constexpr size_t kMaxNumberLength = 32;
char* writeNumber(char* at, double value);
char* writeInteger(char* at, int64_t value);

}  // namespace skp::json
