// Stored texts (names, messages that quote them) as both programs show them
// on a console: a name may hold bytes that a terminal would act on.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// A stored text as it may be shown on a stream that displays text as
// `display` says: unchanged for a file or pipe; on a terminal, each control
// character becomes '?' (C1 ones too where the terminal may act on them,
// judged in the locale's character set).
std::string terminalSafe(std::string_view text, TextDisplay display);

}  // namespace platform
