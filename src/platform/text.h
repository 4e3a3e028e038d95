#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Case folding of ASCII letters only, whatever the process locale (the UI library sets one).
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
// <0, 0, >0 like strcmp, on the ASCII-upper-cased bytes.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }
// The non-empty pieces of path between the bytes of separators, in order ("." and ".." kept).
std::vector<std::string> PathSegments(std::string_view path, std::string_view separators = "/");

} // namespace platform
