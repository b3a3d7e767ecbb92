// Small text helpers for control lines.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// First word, and the rest with leading blanks removed.
inline std::pair<std::string_view, std::string_view> split_verb(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  std::size_t start = i;
  while (i < line.size() && !is_blank(line[i])) ++i;
  std::string_view verb = line.substr(start, i - start);
  while (i < line.size() && is_blank(line[i])) ++i;
  return {verb, line.substr(i)};
}

// A whole number up to max, in decimal or, with a 0x in front, in hex.
inline std::optional<unsigned> parse_unsigned(std::string_view word, unsigned max) {
  int base = 10;
  if (word.starts_with("0x") || word.starts_with("0X")) {
    word.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (word.empty() || ec != std::errc{} || end != word.data() + word.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace sim
