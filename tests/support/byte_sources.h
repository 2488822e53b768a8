// Byte sources and sinks for tests of the format core: sources that keep
// their bytes, record what is read of them, or end or fail where a test says;
// a sink that fails at a given write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "slf/bytes.h"

namespace slftest {

// Bytes held by the source itself. Each read is recorded as "offset+length";
// a read that reaches `failFrom` fails, and the source claims `claimedSize`
// bytes when it is set, so that it can end before its size.
class HeldSource final : public slf::ByteSource {
 public:
  explicit HeldSource(std::string bytes) : bytes_(std::move(bytes)), claimedSize_(bytes_.size()) {}
  std::uint64_t size() const override { return claimedSize_; }
  slf::ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override {
    reads.push_back(std::to_string(offset) + "+" + std::to_string(length));
    if (failFrom < offset + length && length > 0) return slf::ReadResult::Failed;
    return slf::SpanSource(reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size())
        .read(offset, length, into);
  }
  void claimSize(std::uint64_t size) { claimedSize_ = size; }

  std::uint64_t failFrom = UINT64_MAX;
  std::vector<std::string> reads;

 private:
  std::string bytes_;
  std::uint64_t claimedSize_;
};

// A sink that keeps what is written and refuses the write numbered
// `failingWrite` (1 for the first) and every one after it.
class FailingSink final : public slf::ByteSink {
 public:
  explicit FailingSink(std::size_t failingWrite) : failingWrite_(failingWrite) {}
  bool write(const unsigned char* bytes, std::size_t count) override {
    if (++writes_ >= failingWrite_) return false;
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
    return true;
  }
  std::size_t writes() const { return writes_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::size_t failingWrite_;
  std::size_t writes_ = 0;
  std::string bytes_;
};

}  // namespace slftest
