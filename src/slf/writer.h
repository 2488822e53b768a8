// Writing an SLF archive into a byte sink: the header, the members' bytes in
// record order, then their records. The layout and the header are made before
// anything is written, so that a caller can judge the archive as it will be
// (arcpack's game-ready gate) and refuse it before there is any output.
//
// The writer knows no file: the caller gives the sink, and each member's bytes
// as a range of a byte source (memory, a slice of an archive being rewritten,
// a file that the caller opens only when the member's turn comes). The same
// archive can be described without being written, as a plan: the pieces it is
// made of, bytes the writer makes or ranges of the members' sources.
//
// A failed write is thrown as SLFError "Error writing archive '" naming the
// archive as the caller gave it; a source that ends early or fails as
// "Unexpected end of file in '" or "Error reading file '" naming the member's
// source. A source may also throw an error of its own from a read; the writer
// then writes out what precedes the member first, so that a failed write
// before it is what is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slf/bytes.h"
#include "slf/error.h"
#include "slf/format.h"

namespace slf {

// One member to be written: its record, and its bytes, `size` of them read
// from `source` at `offset` on. Members that follow each other in one source
// (a run carried over from an old archive) are read as one range.
struct Member {
  std::string storedName;        // the name its record holds
  std::uint64_t size = 0;
  std::uint64_t recordTime = 0;  // the time its record holds (FILETIME units)
  std::shared_ptr<ByteSource> source;
  std::uint64_t offset = 0;
  std::string sourceName;        // the source as messages name it
};

// Where each member's bytes begin, and the size of the whole archive.
// Refuses an archive of 2 GiB or more, naming `archiveName`.
struct Layout {
  std::vector<std::uint32_t> offsets;
  std::uint64_t archiveSize = 0;
};
Layout layOut(const std::vector<Member>& members, const std::string& archiveName);

// The header of an archive of `members`, with the details the game reads:
// every record in use, sorted, subdirectory flag set when a name has a
// folder. `libraryName` and `basePath` are cut to 255 bytes.
SLFHeader makeHeader(std::string_view libraryName, std::string_view basePath, const std::vector<Member>& members);

// One piece of an archive, in the order of the archive's bytes: either bytes
// the writer makes (`made`: the header, a block of records) or `length` bytes
// of `source` from `offset` on, which hold the bytes of the `memberCount`
// members from `firstMember` on.
struct Piece {
  std::vector<unsigned char> made;
  ByteSource* source = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // the piece's size, made bytes included
  std::size_t firstMember = 0;
  std::size_t memberCount = 0;
};

// The pieces that make the archive of `header` and `members` laid out as
// `layout`, without reading any source. The pieces point to the members'
// sources, which must outlive them.
std::vector<Piece> planArchive(const SLFHeader& header, const std::vector<Member>& members, const Layout& layout);

// A member of at most this many bytes whose source holds nothing else is
// read whole, with one request, and written with the members around it;
// larger ones are copied on their own, by the sink's means where it has some.
constexpr std::uint64_t kLargestStagedMember = 256u << 10;

// Called with each member's index and the member, before its bytes are
// copied.
using BeforeMember = std::function<void(std::size_t, const Member&)>;

class Writer {
 public:
  // `archiveName` is the archive as the user gave it, for messages.
  Writer(ByteSink& sink, std::string archiveName);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes the archive into the sink: the plan of planArchive, carried out.
  // `beforeMember`, when set, is called with each member and its index before
  // its bytes are copied, once all that comes before them has been written
  // out, so that what it shows comes after every failure that precedes it.
  void write(const SLFHeader& header, const std::vector<Member>& members, const Layout& layout,
             const BeforeMember& beforeMember = {});
  // Writes the pieces of a plan for `members` into the sink, in order.
  void write(const std::vector<Piece>& plan, const std::vector<Member>& members,
             const BeforeMember& beforeMember = {});

 private:
  void writeOut(const unsigned char* bytes, std::size_t count);
  void writeStaged();
  void writeBytes(const unsigned char* bytes, std::size_t count);
  void copyPiece(const Piece& piece, const Member& first);
  void stagePiece(const Piece& piece, const Member& first);
  void copyThroughStaging(const Piece& piece, const Member& first);
  ReadResult readSource(ByteSource& source, std::uint64_t offset, std::size_t length, unsigned char* into);
  [[noreturn]] void failSource(ReadResult result, const Member& first);

  ByteSink& sink_;
  std::string archiveName_;
  std::unique_ptr<unsigned char[]> staging_;
  std::size_t staged_ = 0;  // bytes waiting in staging_
};

}  // namespace slf
