// Small text helpers for control lines.
#pragma once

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

}  // namespace sim
