// --info: everything an archive's header and records hold, one line each,
// tab-separated so that cut, awk and spreadsheets read it.
#include <cstdio>

#include "platform/terminal_text.h"
#include "pack/pack.h"

namespace pack {
namespace {

// FILETIME counts 100-nanosecond ticks, so a second is ten million of them.
constexpr std::uint64_t kTicksPerSecond = 10000000;
// FILETIME counts from 1601-01-01. Subtracting these days puts day 0 at 1970-01-01, which is what
// civilDate expects.
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Year, month and day of a day counted from 1970-01-01 (proleptic Gregorian
// calendar), by eras of 400 years.
void civilDate(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 0000-03-01, so each year begins in March and the leap day falls last. For
  // example, 1970-01-01 becomes 719468, giving era 4 and dayOfEra 135080.
  days += 719468;
  // Floors the division for negative days, as in years before 1970. An era of 400 years has 146097
  // days.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Removes the leap days within the era before dividing by 365. The example gives (135080 - 92 +
  // 3 - 0) / 365 = 369.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month 0 is March and month 11 is February, with five months taking 153 days. The example's
  // dayOfYear 306 gives month 10, which is January, and day 1.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February belong to the next civil year, so the example gives 369 + 1600 + 1 =
  // 1970.
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

// A fileTime of 0 gives days -134774, which prints as 1601-01-01T00:00:00Z.
std::string isoTime(std::uint64_t fileTime) {
  const std::uint64_t seconds = fileTime / kTicksPerSecond;
  const auto ticks = static_cast<unsigned>(fileTime % kTicksPerSecond);
  const auto days = static_cast<std::int64_t>(seconds / 86400) - kDaysFrom1601To1970;
  const auto secondOfDay = static_cast<unsigned>(seconds % 86400);
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilDate(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(year), month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  std::string result(text);
  // Each tick is 100 ns, so the fraction has seven digits and is left out when it is zero.
  if (ticks != 0) {
    std::snprintf(text, sizeof text, ".%07u", ticks);
    result += text;
  }
  return result + "Z";
}

void printInfo(const std::string& archivePath, platform::FileSystem& fileSystem, platform::Console& console) {
  const slf::ArchiveFile archive(archivePath, fileSystem);
  const slf::SLFHeader& header = archive.header();
  const platform::TextDisplay display = console.outDisplay();
  const auto field = [&](const char* label, std::string_view value) {
    std::string line(label);
    line += '\t';
    line += platform::terminalSafe(value, display);
    line += '\n';
    console.writeOut(line);
  };
  field("library name", slf::fieldText(header.libraryName));
  field("base path", slf::fieldText(header.basePath));
  field("entry count", std::to_string(header.entryCount));
  // Records not in use count toward the entry count but not toward this one.
  field("in-use count", std::to_string(slf::usedEntryCount(header)));
  field("sort marker", hex4(slf::sortMarker(header)));
  field("version", hex4(slf::libraryVersion(header)));
  field("subdirectory flag", std::to_string(slf::subdirectoryFlag(header)));
  console.writeOut("state\ttime\toffset\tlength\tname\n");
  std::string line;
  for (const slf::SLFEntry& entry : archive.entries()) {
    line = std::to_string(slf::entryState(entry));
    line += '\t';
    line += isoTime(slf::entryModified(entry));
    line += '\t';
    line += std::to_string(entry.offset);
    line += '\t';
    line += std::to_string(entry.length);
    line += '\t';
    line += platform::terminalSafe(slf::fieldText(entry.name), display);
    line += '\n';
    console.writeOut(line);
  }
}

}  // namespace pack
