// The portable way to copy part of an input file into an output file:
// positioned reads into one buffer of bounded size, each followed by a write.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The largest piece moved through memory at once.
constexpr std::size_t kCopyPieceSize = 1u << 20;

// The one buffer of kCopyPieceSize bytes that every copy of the run uses,
// made at the first call (std::bad_alloc when it cannot be had). Whoever
// holds data in it must be done with it before the next copy starts.
char* copyBuffer();

// Appends `count` bytes of `source`, from `offset` on, to `target` through a
// buffer of at most kCopyPieceSize bytes.
CopyStatus copyThroughBuffer(InputFile& source, std::uint64_t offset, std::uint64_t count, PendingFile& target);

}  // namespace platform
