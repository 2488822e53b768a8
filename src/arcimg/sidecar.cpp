#include "arcimg/sidecar.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "arcimg/names.h"
#include "sti/fields.h"

namespace img {
namespace {

using Json = nlohmann::ordered_json;

// The format's name and version, the first member of every sidecar.
constexpr const char* kFormat = "arcimg sidecar";
constexpr int kVersion = 1;

std::string hexOf(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

template <typename Bytes>
std::string hexOf(const Bytes& bytes) {
  return hexOf(bytes.data(), bytes.size());
}

std::string digestText(std::uint64_t digest) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(digest >> (56 - 8 * i));
  return hexOf(bytes, 8);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// --- Names -------------------------------------------------------------------
//
// Stored names may hold any byte (archives made on Windows hold Latin-1), but
// JSON text is UTF-8. A name keeps its bytes exactly: '%' is written as "%25"
// and each byte that is not part of a well-formed UTF-8 sequence as "%XX"
// (upper-case hex); reading turns every "%XX" back into its byte. A '%'
// not followed by two hex digits stands for itself.

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  const auto follows = [&](std::size_t i, unsigned low, unsigned high) { return byte(i) >= low && byte(i) <= high; };
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return follows(at + 1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) && follows(at + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

std::string escapedName(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = name[at] == '%' ? 0 : utf8SequenceAt(name, at);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(name[at++]);
      text += '%';
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    } else {
      text.append(name, at, length);
      at += length;
    }
  }
  return text;
}

std::string unescapedName(const std::string& text) {
  std::string name;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size() && hexDigit(text[at + 1]) >= 0 && hexDigit(text[at + 2]) >= 0) {
      name += static_cast<char>(hexDigit(text[at + 1]) * 16 + hexDigit(text[at + 2]));
      at += 2;
    } else {
      name += text[at];
    }
  }
  return name;
}

// A field's value as the sidecar writes it: a number as it is, bytes in hex.
template <typename Number>
Json fieldJson(Number value) {
  return value;
}
template <std::size_t N>
Json fieldJson(const std::array<std::uint8_t, N>& bytes) {
  return hexOf(bytes);
}

// Adds each field it is given to `json` as a member named as the field.
struct AddField {
  Json& json;
  template <typename Value>
  void operator()(const sti::Field& field, const Value& value) const {
    json[field.name] = fieldJson(value);
  }
};

Json headerJson(const sti::Header& header) {
  Json json;
  sti::forEachHeaderField(header, AddField{json});
  return json;
}

// App data: the fields the game reads by name, the other bytes in hex.
constexpr std::size_t kAppDataUnused[] = {4, 5, 6, 10, 11, 12, 13, 14, 15};

Json appDataJson(const sti::AppData& data) {
  Json json;
  json["wallOrientation"] = data.wallOrientation();
  json["numberOfTiles"] = data.numberOfTiles();
  json["tileLocation"] = data.tileLocation();
  json["currentFrame"] = data.currentFrame();
  json["numberOfFrames"] = data.numberOfFrames();
  json["flags"] = data.flags();
  std::string unused;
  for (std::size_t at : kAppDataUnused) unused += hexOf(&data.bytes[at], 1);
  json["unused"] = unused;
  return json;
}

Json subImageJson(const Sidecar& sidecar, std::size_t index) {
  const sti::SubImagePlan& plan = sidecar.blueprint.subImages[index];
  Json json;
  json["file"] = sidecar.files[index].empty() ? Json(nullptr) : Json(escapedName(sidecar.files[index]));
  sti::forEachSubImageField(plan.header, AddField{json});
  json["digest"] = digestText(plan.digest);
  Json opaque = Json::array();
  for (const sti::PixelRange& range : plan.opaqueZeros) opaque.push_back(Json::array({range.first, range.count}));
  json["opaqueZeros"] = opaque;
  Json runs = Json::array();
  for (const sti::RowRuns& row : plan.runs) runs.push_back(Json{{"row", row.row}, {"lengths", row.lengths}});
  json["runs"] = runs;
  if (!sidecar.blueprint.appData.empty()) json["appData"] = appDataJson(sidecar.blueprint.appData[index]);
  return json;
}

// --- Reading -----------------------------------------------------------------

// A member of an object, by name; `where` names the object in messages.
const Json& member(const Json& object, const char* name, const std::string& where) {
  const auto at = [&where] { return where.empty() ? std::string() : where + ": "; };
  if (!object.is_object()) throw Error{at() + "not an object"};
  const auto found = object.find(name);
  if (found == object.end()) throw Error{at() + "no member \"" + name + "\""};
  return *found;
}

std::string path(const std::string& where, const char* name) { return where.empty() ? name : where + "." + name; }

std::string indexed(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

// Where a value lies, for messages: `base`, then ".name" where a name is
// given, then "[index]" where an index is. Made into text only for a
// message: a sidecar holds a number for every run of every row, and the
// text of each place would cost more than reading the number.
struct Place {
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  Place(const std::string& at, const char* member, std::size_t position = kNoIndex)
      : base(at), name(member), index(position) {}
  // It refers to its base: never to a text about to go.
  Place(std::string&&, const char*, std::size_t = kNoIndex) = delete;

  std::string text() const {
    const std::string named = name == nullptr ? base : path(base, name);
    return index == kNoIndex ? named : indexed(named, index);
  }

  const std::string& base;
  const char* name = nullptr;
  std::size_t index = kNoIndex;
};

template <typename T>
T wholeNumber(const Json& value, const Place& where) {
  using Limits = std::numeric_limits<T>;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= static_cast<std::int64_t>(Limits::min()) &&
        (number < 0 || static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(Limits::max()))) {
      return static_cast<T>(number);
    }
  }
  throw Error{where.text() + ": expected a whole number from " + std::to_string(Limits::min()) + " to " +
              std::to_string(Limits::max())};
}

template <typename T>
T numberMember(const Json& object, const char* name, const std::string& where) {
  return wholeNumber<T>(member(object, name, where), Place{where, name});
}

std::string textMember(const Json& object, const char* name, const std::string& where) {
  const Json& value = member(object, name, where);
  if (!value.is_string()) throw Error{path(where, name) + ": expected a string"};
  return value.get<std::string>();
}


// Hex text as bytes; exactly `size` of them unless `size` is npos.
std::vector<std::uint8_t> hexMember(const Json& object, const char* name, const std::string& where,
                                    std::size_t size = std::string::npos) {
  const std::string text = textMember(object, name, where);
  const std::string at = path(where, name);
  if (text.size() % 2 != 0 || (size != std::string::npos && text.size() != size * 2)) {
    throw Error{at + ": expected " +
                       (size == std::string::npos ? std::string("hex digits in pairs")
                                                  : std::to_string(size * 2) + " hex digits")};
  }
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) throw Error{at + ": expected hex digits"};
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> hexArray(const Json& object, const char* name, const std::string& where) {
  const std::vector<std::uint8_t> bytes = hexMember(object, name, where, N);
  std::array<std::uint8_t, N> result{};
  std::copy(bytes.begin(), bytes.end(), result.begin());
  return result;
}

const Json& arrayMember(const Json& object, const char* name, const std::string& where) {
  const Json& value = member(object, name, where);
  if (!value.is_array()) throw Error{path(where, name) + ": expected an array"};
  return value;
}

// A field's value from the member named as the field, checked against the
// field's type: a whole number in its range, or as many bytes as it holds in
// hex.
template <typename Number>
void readField(const Json& json, const sti::Field& field, const std::string& where, Number& value) {
  value = numberMember<Number>(json, field.name, where);
}
template <std::size_t N>
void readField(const Json& json, const sti::Field& field, const std::string& where, std::array<std::uint8_t, N>& bytes) {
  bytes = hexArray<N>(json, field.name, where);
}

sti::Header readHeader(const Json& json, const std::string& where) {
  sti::Header header;
  sti::forEachHeaderField(header, [&](const sti::Field& field, auto& value) { readField(json, field, where, value); });
  return header;
}

sti::AppData readAppData(const Json& json, const std::string& where) {
  sti::AppData data;
  data.setWallOrientation(numberMember<std::uint8_t>(json, "wallOrientation", where));
  data.setNumberOfTiles(numberMember<std::uint8_t>(json, "numberOfTiles", where));
  data.setTileLocation(numberMember<std::uint16_t>(json, "tileLocation", where));
  data.setCurrentFrame(numberMember<std::uint8_t>(json, "currentFrame", where));
  data.setNumberOfFrames(numberMember<std::uint8_t>(json, "numberOfFrames", where));
  data.setFlags(numberMember<std::uint8_t>(json, "flags", where));
  const std::vector<std::uint8_t> unused = hexMember(json, "unused", where, std::size(kAppDataUnused));
  for (std::size_t i = 0; i < unused.size(); ++i) data.bytes[kAppDataUnused[i]] = unused[i];
  return data;
}

std::uint64_t readDigest(const Json& json, const std::string& where) {
  std::uint64_t digest = 0;
  for (std::uint8_t byte : hexMember(json, "digest", where, 8)) digest = digest << 8 | byte;
  return digest;
}

std::string readFile(const Json& json, const std::string& where) {
  const Json& value = member(json, "file", where);
  if (value.is_null()) return std::string();
  if (!value.is_string()) throw Error{path(where, "file") + ": expected a file name or null"};
  const std::string name = unescapedName(value.get<std::string>());
  // Files lie beside the sidecar: a name, never a path elsewhere (nor one a
  // NUL would cut short).
  if (name.empty() || name == "." || name == ".." || lastComponent(name) != name || name.find(':') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw Error{path(where, "file") + ": expected a file name without a folder"};
  }
  return name;
}

sti::SubImagePlan readPlan(const Json& json, const std::string& where) {
  sti::SubImagePlan plan;
  sti::forEachSubImageField(plan.header,
                            [&](const sti::Field& field, auto& value) { readField(json, field, where, value); });
  plan.digest = readDigest(json, where);
  const std::string opaqueAt = path(where, "opaqueZeros");
  const Json& opaque = arrayMember(json, "opaqueZeros", where);
  for (std::size_t i = 0; i < opaque.size(); ++i) {
    const Place at{opaqueAt, nullptr, i};
    if (!opaque[i].is_array() || opaque[i].size() != 2) throw Error{at.text() + ": expected [first, count]"};
    plan.opaqueZeros.push_back({wholeNumber<std::uint32_t>(opaque[i][0], at), wholeNumber<std::uint32_t>(opaque[i][1], at)});
  }
  const std::string runsAt = path(where, "runs");
  const Json& runs = arrayMember(json, "runs", where);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string at = indexed(runsAt, i);
    sti::RowRuns row;
    row.row = numberMember<std::uint16_t>(runs[i], "row", at);
    const Json& lengths = arrayMember(runs[i], "lengths", at);
    for (std::size_t j = 0; j < lengths.size(); ++j) {
      row.lengths.push_back(wholeNumber<std::uint8_t>(lengths[j], Place{at, "lengths", j}));
    }
    plan.runs.push_back(std::move(row));
  }
  return plan;
}

Sidecar readJson(const Json& root) {
  if (!root.is_object()) throw Error{"not a JSON object"};
  if (textMember(root, "format", "") != kFormat) throw Error{"format: not \"" + std::string(kFormat) + "\""};
  if (numberMember<int>(root, "version", "") != kVersion) {
    throw Error{"version: not " + std::to_string(kVersion) + ", the version this arcimg reads"};
  }
  Sidecar sidecar;
  sidecar.image = unescapedName(textMember(root, "image", ""));
  sti::Blueprint& blueprint = sidecar.blueprint;
  blueprint.header = readHeader(member(root, "header", ""), "header");
  if (!blueprint.header.isRgb()) {
    const std::vector<std::uint8_t> palette = hexMember(root, "palette", "", sti::kPaletteSize);
    std::copy(palette.begin(), palette.end(), blueprint.palette.begin());
  }
  const Json& subImages = arrayMember(root, "subImages", "");
  bool anyAppData = false;
  for (std::size_t i = 0; i < subImages.size(); ++i) {
    const std::string where = indexed("subImages", i);
    sidecar.files.push_back(readFile(subImages[i], where));
    blueprint.subImages.push_back(readPlan(subImages[i], where));
    const bool hasAppData = subImages[i].contains("appData");
    if (i > 0 && hasAppData != anyAppData) throw Error{where + ": app data for some sub-images only"};
    anyAppData = hasAppData;
    if (hasAppData) blueprint.appData.push_back(readAppData(subImages[i]["appData"], path(where, "appData")));
  }
  const Json& gaps = arrayMember(root, "gaps", "");
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const std::string where = indexed("gaps", i);
    blueprint.gaps.push_back({numberMember<std::uint32_t>(gaps[i], "offset", where), hexMember(gaps[i], "bytes", where)});
  }
  blueprint.trailing = hexMember(root, "trailing", "");
  return sidecar;
}

// Names are escaped to UTF-8 before they get here; any other text that is
// not UTF-8 is written as U+FFFD rather than failing the export.
std::string compact(const Json& json) { return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// One member a line, and each sub-image on a line of its own, so that a
// sidecar reads (and compares) line by line.
std::string layOut(const Json& root) {
  std::string text = "{\n";
  for (auto item = root.begin(); item != root.end(); ++item) {
    text += "\t" + compact(item.key()) + ": ";
    if (item.key() == "subImages" && !item.value().empty()) {
      text += "[\n";
      for (std::size_t i = 0; i < item.value().size(); ++i) {
        text += "\t\t" + compact(item.value()[i]) + (i + 1 < item.value().size() ? ",\n" : "\n");
      }
      text += "\t]";
    } else {
      text += compact(item.value());
    }
    text += std::next(item) == root.end() ? "\n" : ",\n";
  }
  return text + "}\n";
}

// The most memory the JSON values of a sidecar of `size` bytes may take
// while it is read: twice its size and 32 MiB more. A sidecar arcimg writes
// takes well under that; one padded with values takes no more before it is
// refused.
std::uint64_t domByteLimit(std::size_t size) { return (std::uint64_t{32} << 20) + 2 * std::uint64_t{size}; }

// Builds the JSON values as the library's own parser does, counting what
// each takes (a value, an object member with its name, a string's bytes, with
// room for the containers' growth) and refusing the sidecar when the count
// passes `limit`, so that memory follows the text's size and not what a
// hostile text makes of it.
class BoundedDomBuilder {
 public:
  BoundedDomBuilder(Json& root, std::uint64_t limit) : builder_(root, true), limit_(limit) {}

  bool null() { return charge(kValue) && builder_.null(); }
  bool boolean(bool value) { return charge(kValue) && builder_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return charge(kValue) && builder_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return charge(kValue) && builder_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return charge(kValue) && builder_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return charge(kValue + kString + value.size()) && builder_.string(value); }
  bool binary(Json::binary_t& value) { return charge(kValue + value.size()) && builder_.binary(value); }
  bool start_object(std::size_t count) { return enter() && builder_.start_object(count); }
  bool key(Json::string_t& name) { return charge(kMember + name.size()) && builder_.key(name); }
  bool end_object() { return leave() && builder_.end_object(); }
  bool start_array(std::size_t count) { return enter() && builder_.start_array(count); }
  bool end_array() { return leave() && builder_.end_array(); }
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return builder_.parse_error(position, token, error);
  }

 private:
  static constexpr std::uint64_t kValue = 2 * sizeof(Json);  // a value in a vector that may have doubled
  static constexpr std::uint64_t kString = sizeof(std::string) + 16;
  static constexpr std::uint64_t kMember = 2 * (sizeof(std::string) + sizeof(Json));
  static constexpr std::uint64_t kContainer = kValue + 64;  // the value, its vector, the builder's pointer to it
  // A sidecar nests five deep; more is refused at once (and keeps dismantle's
  // recursion short).
  static constexpr std::size_t kMostDepth = 16;

  bool enter() {
    if (++depth_ > kMostDepth) throw Error{"nested more than " + std::to_string(kMostDepth) + " deep"};
    return charge(kContainer);
  }
  bool leave() {
    --depth_;
    return true;
  }

  bool charge(std::uint64_t bytes) {
    used_ += bytes;
    if (used_ > limit_) {
      throw Error{"too large to read: its values would take more than " + std::to_string(limit_ >> 20) +
                         " MiB of memory"};
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::size_t depth_ = 0;
};

// Empties a value from its leaves up. The library's destructor takes a list
// as long as each container it frees, which fails when memory has run out
// (and a failure while unwinding ends the program): an emptied value frees
// without taking any. Recursion is as deep as the nesting, which the
// builder bounds.
void dismantle(Json& value) noexcept {
  if (value.is_array()) {
    while (!value.empty()) {
      dismantle(value.back());
      value.erase(value.size() - 1);
    }
  } else if (value.is_object()) {
    while (!value.empty()) {
      auto last = std::prev(value.end());
      dismantle(last.value());
      value.erase(last);
    }
  }
}

// Dismantles the values read when it goes, however reading ends.
class Dismantler {
 public:
  explicit Dismantler(Json& root) : root_(root) {}
  ~Dismantler() { dismantle(root_); }
  Dismantler(const Dismantler&) = delete;
  Dismantler& operator=(const Dismantler&) = delete;

 private:
  Json& root_;
};

}  // namespace

std::string writeSidecar(const Sidecar& sidecar) {
  const sti::Blueprint& blueprint = sidecar.blueprint;
  Json root;
  root["format"] = kFormat;
  root["version"] = kVersion;
  root["image"] = escapedName(sidecar.image);
  root["header"] = headerJson(blueprint.header);
  if (!blueprint.header.isRgb()) root["palette"] = hexOf(blueprint.palette);
  Json subImages = Json::array();
  for (std::size_t i = 0; i < blueprint.subImages.size(); ++i) subImages.push_back(subImageJson(sidecar, i));
  root["subImages"] = std::move(subImages);
  Json gaps = Json::array();
  for (const sti::DataGap& gap : blueprint.gaps) gaps.push_back(Json{{"offset", gap.offset}, {"bytes", hexOf(gap.bytes)}});
  root["gaps"] = std::move(gaps);
  root["trailing"] = hexOf(blueprint.trailing);
  return layOut(root);
}

Sidecar readSidecar(const std::string& text) { return readSidecar(text.data(), text.size()); }

Sidecar readSidecar(const char* text, std::size_t size) {
  Json root;
  const Dismantler dismantler(root);
  try {
    BoundedDomBuilder builder(root, domByteLimit(size));
    Json::sax_parse(text, text + size, &builder);
  } catch (const Json::parse_error& error) {
    throw Error{std::string("not valid JSON: ") + error.what()};
  }
  try {
    return readJson(root);
  } catch (const Json::exception& error) {
    throw Error{error.what()};
  }
}

}  // namespace img
