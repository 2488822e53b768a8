// Writing an SLF archive: members laid out after the header in record order,
// their records at the end. The layout and the header are made before the
// output file exists, so that a caller can judge the archive as it will be
// (arcpack's game-ready gate) and every refusal leaves nothing behind; then
// header, member data and records are streamed into one PendingFile, which
// appears under its name only when complete.
//
// Failures are thrown as SLFError naming the archive as the caller gave it
// ("Can't create archive '", "Error writing archive '", "Archive would be
// 2 GiB or larger '") or the member's path ("Can't open file '", "Error
// reading file '", "Unexpected end of file in '", "File changed while
// packing '").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "slf/error.h"
#include "slf/format.h"

namespace slf {

// Where a member's bytes are read from. The writer copies `size` bytes from
// `offset` on out of `open` when it is set: a member carried over from an
// archive that is open already. Otherwise it opens the file at the member's
// path when the member's turn comes.
struct MemberSource {
  std::shared_ptr<platform::InputFile> open;
  std::uint64_t offset = 0;
};

// One member to be written.
struct Member {
  std::string storedName;  // the name its record holds
  std::string path;        // the file it is read from; for a carried-over member, the archive's path
  std::uint64_t size = 0;
  // A file must still be as it was found, a regular file of this size, time
  // (FILETIME units) and identity, once its bytes have been copied: its
  // bytes may otherwise be a mix of two versions.
  std::uint64_t modified = 0;
  platform::FileIdentity identity;
  MemberSource source = {};
  std::uint64_t recordTime = 0;  // the time its record holds (FILETIME units)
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

// Called with each member's index and the member, before its bytes are
// copied.
using BeforeMember = std::function<void(std::size_t, const Member&)>;

class Writer {
 public:
  // `archiveName` is the archive as the user gave it, for messages.
  Writer(platform::FileSystem& fileSystem, std::string archiveName);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes the archive at `outputPath`, placed with `placement` and never
  // rewriting an old file in place, and gives it its name. `beforeMember`,
  // when set, is called with each member and its index before its bytes are
  // copied, once all that comes before them has been written out, so that
  // what it shows comes after every failure that precedes it. The members'
  // sources are let go before the archive takes its name, so that an archive
  // being rewritten from itself is closed by then: a system may refuse to
  // replace a file that is open.
  void write(const SLFHeader& header, std::vector<Member> members, const Layout& layout, platform::Placement placement,
             const std::string& outputPath, const BeforeMember& beforeMember = {});

 private:
  void writeOut(const void* bytes, std::size_t count);
  void writeStaged();
  [[noreturn]] void failAfterStaged(const char* fixedText, const std::string& subject);
  [[noreturn]] void failChanged(const Member& member);
  [[noreturn]] void failUnopened(const Member& member);
  void writeBytes(const void* bytes, std::size_t count);
  void copyMembers(const std::vector<Member>& members, const BeforeMember& beforeMember);
  void copyBytes(const Member& member, std::uint64_t count);
  void stageMember(platform::InputFile& input, const Member& member);
  void copyWhole(platform::InputFile& input, const Member& member);
  void copyRange(platform::InputFile& input, std::uint64_t offset, std::uint64_t count, const std::string& path);
  void writeRecords(const std::vector<Member>& members, const std::vector<std::uint32_t>& offsets);
  void commit();

  platform::FileSystem& fileSystem_;
  std::string archiveName_;
  std::unique_ptr<platform::PendingFile> output_;
  std::unique_ptr<unsigned char[]> staging_;
  std::size_t staged_ = 0;  // bytes waiting in staging_
};

}  // namespace slf
