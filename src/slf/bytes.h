// What the format's reader and writer read from and write to: a source of a
// known size read at positions, and a sink written in order. The programs
// give them files (through the platform layer, above this one), tests and
// fuzzers give them memory, and the web page gives them a browser's File and
// collects the output as parts of a Blob. Nothing here knows a path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace slf {

// How a positioned read ended.
enum class ReadResult {
  Complete,  // every requested byte was delivered
  Ended,     // the source holds fewer bytes than were asked for
  Failed,    // the read failed (an I/O error)
};

// Bytes of a known size, read at any position, in any order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes the source holds, as known when it was opened.
  virtual std::uint64_t size() const = 0;
  // Reads exactly `length` bytes starting at `offset` into `into`. A range
  // that reaches past the end reads as Ended; `into` then holds an
  // unspecified part of the range.
  virtual ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) = 0;
};

// A source over bytes in memory, which the caller keeps alive.
class SpanSource final : public ByteSource {
 public:
  SpanSource(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  explicit SpanSource(const std::vector<unsigned char>& bytes) : SpanSource(bytes.data(), bytes.size()) {}

  std::uint64_t size() const override { return size_; }
  ReadResult read(std::uint64_t offset, std::size_t length, unsigned char* into) override {
    if (offset > size_ || length > size_ - offset) return ReadResult::Ended;
    if (length > 0) std::memcpy(into, bytes_ + offset, length);
    return ReadResult::Complete;
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
};

// How a sink's own copy of a range of a source ended.
enum class CopyResult {
  Copied,        // every byte was appended
  NotCopied,     // the sink has no means of its own for this source: nothing was done
  SourceEnded,   // the source holds fewer bytes than were asked for
  SourceFailed,  // reading the source failed
  WriteFailed,   // writing failed
};

// Bytes written in order. A failed write ends the output: the writer stops
// and reports it.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `count` bytes; false when they could not be written.
  virtual bool write(const unsigned char* bytes, std::size_t count) = 0;
  // Appends `length` bytes of `source` from `offset` on by the sink's own
  // means, where it has some that beat reading them into memory and writing
  // them (the system's copy from one file into another); NotCopied where it
  // has none, and the caller reads and writes the bytes itself.
  virtual CopyResult copyFrom(ByteSource& /*source*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    return CopyResult::NotCopied;
  }
};

// A sink that keeps what is written in memory.
class VectorSink final : public ByteSink {
 public:
  bool write(const unsigned char* bytes, std::size_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace slf
