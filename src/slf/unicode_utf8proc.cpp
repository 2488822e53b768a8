// Folding and composition by utf8proc. Folding runs on its own first, with
// no decomposition, so that the result is exactly NFC(fold(text)): the key
// the current engine computes.
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "slf/unicode.h"

namespace slf {
namespace {

// `text` mapped by utf8proc with `options`; `text` itself when utf8proc
// cannot map it (it only fails so on input that is not valid UTF-8).
std::string mapped(std::string_view text, utf8proc_option_t options) {
  utf8proc_uint8_t* result = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                               static_cast<utf8proc_ssize_t>(text.size()), &result, options);
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
  if (length == UTF8PROC_ERROR_NOMEM) throw std::bad_alloc();
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

class Utf8procFolding final : public UnicodeFolding {
 public:
  bool available() const override { return true; }
  std::string foldAndCompose(std::string_view text) const override {
    const std::string folded = mapped(text, UTF8PROC_CASEFOLD);
    return mapped(folded, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  }
};

}  // namespace

const UnicodeFolding& unicodeFolding() {
  static const Utf8procFolding folding;
  return folding;
}

}  // namespace slf
