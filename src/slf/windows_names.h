// The names Windows reserves for itself: the rule that the output of arcdig
// on Windows, and arcpack's checks of names meant for it, follow.
#pragma once

#include <string_view>

namespace slf {

// True for a path component that Windows would not treat as an ordinary
// name: one that it reduces to ".." (dots and spaces only, two dots or more)
// or a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any
// letter case, with or without an extension). Windows ignores the letter
// case A-Z here, as the format's fold does. Compiled on every system, so
// that arcpack and arcdig apply it wherever a name is meant for Windows,
// and its rules are tested everywhere.
bool isWindowsHostileComponent(std::string_view component);

}  // namespace slf
