#pragma once

#include <string_view>

namespace platform {

// 'A' to 'Z' as 'a' to 'z', every other byte as it is: the letter case that
// Windows ignores when it compares the names of files and devices. The
// platform's own copy of the fold, as it cannot use the formats' one above it.
constexpr char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True for a path component that Windows would not treat as an ordinary
// name: one that it reduces to ".." (dots and spaces only, two dots or more)
// or a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any
// letter case, with or without an extension). Pure; compiled on every system
// so that its rules are tested everywhere.
bool isWindowsHostileComponent(std::string_view component);

}  // namespace platform
