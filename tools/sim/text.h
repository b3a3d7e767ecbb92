// Small text helpers for control lines.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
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

// Items separated by Separator. Empty items are kept, so "1,,2" is refused by whoever parses them.
inline std::vector<std::string_view> split_list(std::string_view text, char separator = ',') {
  std::vector<std::string_view> items;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    items.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return items;
    from = at + 1;
  }
}

// A finite decimal number.
inline std::optional<double> parse_decimal(std::string_view word) {
  double value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "none", or a comma-separated list of some of Names: which were named, in the order of Names.
inline std::optional<std::vector<bool>> parse_choices(std::string_view word, std::initializer_list<std::string_view> names) {
  std::vector<bool> chosen(names.size(), false);
  if (word == "none") return chosen;
  for (std::string_view item : split_list(word)) {
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (name == item) break;
      ++i;
    }
    if (i == names.size()) return std::nullopt;
    chosen[i] = true;
  }
  return chosen;
}

// Eight upper-case hex digits.
inline std::string hex32(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

}  // namespace sim
