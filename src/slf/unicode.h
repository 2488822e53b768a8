// Unicode as the current engine applies it to names: UTF-8 validity, full
// default case folding and canonical composition (NFC). The validity check
// is our own and exists on every build; folding and composition come from a
// Unicode library where the build has one (the build chooses the
// implementation of unicodeFolding()).
#pragma once

#include <string>
#include <string_view>

namespace slf {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

class UnicodeFolding {
 public:
  virtual ~UnicodeFolding() = default;
  // False when this build has no Unicode library; foldAndCompose must not
  // be called then.
  virtual bool available() const = 0;
  // `text` (valid UTF-8) after full default case folding (the C and F rows
  // of the case folding table), then NFC. Throws std::bad_alloc when memory
  // runs out.
  virtual std::string foldAndCompose(std::string_view text) const = 0;
};

// The folding this build has.
const UnicodeFolding& unicodeFolding();
// A folding that is never available: what a build without the library has.
const UnicodeFolding& unavailableUnicodeFolding();

}  // namespace slf
