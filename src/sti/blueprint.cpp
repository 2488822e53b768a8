// Splitting an image into its frames and what else it takes to give the file
// back byte for byte, and assembling it again.

#include <algorithm>
#include <string>

#include "sti/etrle_walk.h"
#include "sti/sti.h"

namespace sti {
namespace {

// The 64-bit FNV-1a start value and multiplier: each byte is XORed into the hash, which is then
// multiplied by the prime.
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// u16 feeds the low byte first, so a digest does not depend on the host's byte order. planSubImage
// and pixelDigest feed width, height, then every pixel in row order, so a frame hashed while
// decoding row by row gets the same value as the whole frame hashed later.
class Fnv1a {
 public:
  void byte(std::uint8_t value) {
    hash_ ^= value;
    hash_ *= kFnvPrime;
  }
  void u16(std::uint16_t value) {
    byte(static_cast<std::uint8_t>(value & 0xFF));
    byte(static_cast<std::uint8_t>(value >> 8));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kFnvOffsetBasis;
};

// For index 3 this gives "sub-image 3: ", the prefix every per-sub-image error carries.
std::string subImageLabel(std::size_t index) { return "sub-image " + std::to_string(index) + ": "; }

// Runs `action`, prefixing a FormatError's message with the sub-image's number.
template <typename Action>
auto forSubImage(std::size_t index, Action&& action) -> decltype(action()) {
  // Only FormatError is rewrapped; any other exception passes through unchanged. The return type
  // follows the action's, so actions that return nothing also work (as in RowReader).
  try {
    return action();
  } catch (const FormatError& error) {
    throw FormatError(subImageLabel(index) + error.what());
  }
}

// The opaque marks for the frame: 1 at the listed pixels, nothing when none are.
std::vector<std::uint8_t> opaqueMarks(const Frame& frame, const std::vector<PixelRange>& ranges) {
  // An empty result means no marks at all, which encodeEtrle receives when nothing was recorded.
  std::vector<std::uint8_t> opaque;
  if (ranges.empty()) return opaque;
  opaque.assign(frame.indices.size(), 0);
  for (const PixelRange& range : ranges) {
    // The sum is taken in 64 bits so a large first plus count cannot wrap past the check; first
    // 4294967295 with count 2 is refused, not wrapped to 1.
    if (std::uint64_t{range.first} + range.count > opaque.size())
      throw FormatError("opaque pixels " + std::to_string(range.first) + "+" + std::to_string(range.count) +
                        " lie outside the frame");
    std::fill_n(opaque.begin() + static_cast<std::ptrdiff_t>(range.first), range.count, std::uint8_t{1});
  }
  return opaque;
}

// Encodes a frame as its plan says it was stored: the listed opaque zeros,
// and the listed rows with their stored runs.
std::vector<std::uint8_t> encodeAsStored(const Frame& frame, const SubImagePlan& plan) {
  const std::vector<std::uint8_t> opaque = opaqueMarks(frame, plan.opaqueZeros);
  // No row was stored differently from the canonical runs, so encoding the frame afresh reproduces
  // every row.
  if (plan.runs.empty()) return encodeEtrle(frame, opaque);
  std::vector<std::uint8_t> out;
  // plan.runs must list rows in increasing order with at most one entry per row; `foreign` walks
  // it alongside the rows.
  auto foreign = plan.runs.begin();
  for (std::size_t row = 0; row < frame.height; ++row) {
    // An entry behind the current row means the list is unsorted or names a row twice.
    if (foreign != plan.runs.end() && foreign->row < row)
      throw FormatError("the stored runs list row " + std::to_string(foreign->row) + " out of order");
    if (foreign == plan.runs.end() || foreign->row != row) {
      forEachCanonicalRun(frame, opaque, row, [&](std::size_t pixel, std::size_t length, bool transparent) {
        appendRun(out, frame, pixel, length, transparent);
      });
    } else {
      // Pixels are numbered row-major: with width 10, row 2 covers pixels 20 to 29, so rowEnd is
      // 30.
      const std::size_t rowEnd = (row + 1) * frame.width;
      std::size_t pixel = row * frame.width;
      for (std::uint8_t length : foreign->lengths) {
        // A run of length 0 is written as transparent. Any other run takes the kind of its first
        // pixel, and the check below refuses it if any pixel in it differs, runs past the row or
        // exceeds kMaxRun.
        const bool transparent = length == 0 || isTransparent(frame, opaque, pixel);
        if (length > kMaxRun || pixel + length > rowEnd ||
            std::any_of(frame.indices.begin() + static_cast<std::ptrdiff_t>(pixel),
                        frame.indices.begin() + static_cast<std::ptrdiff_t>(pixel + length),
                        [&](const std::uint8_t& index) {
                          // The pixel number is recovered from the element's address in
                          // frame.indices.
                          return isTransparent(frame, opaque, static_cast<std::size_t>(&index - frame.indices.data())) !=
                                 transparent;
                        }))
          throw FormatError("the stored runs of row " + std::to_string(row) + " do not fit its pixels");
        appendRun(out, frame, pixel, length, transparent);
        pixel += length;
      }
      // The stored runs must cover the row exactly; a shortfall would misplace every later row.
      if (pixel != rowEnd) throw FormatError("the stored runs of row " + std::to_string(row) + " do not fill it");
      ++foreign;
    }
    // Each row ends with kRowEnd, whether it was encoded canonically or from stored runs.
    out.push_back(kRowEnd);
  }
  // Entries left over name rows at or past the frame's height.
  if (foreign != plan.runs.end())
    throw FormatError("the stored runs list row " + std::to_string(foreign->row) + " of " +
                      std::to_string(frame.height));
  return out;
}

// The stretches of [0, size) that no interval covers, with their bytes.
std::vector<DataGap> gapsOf(const std::vector<std::uint8_t>& data,
                            std::vector<std::pair<std::uint64_t, std::uint64_t>> covered) {
  // After sorting by start, overlapping or touching intervals are handled by carrying the furthest
  // end seen. For size 10 with [2,5) and [4,7) covered, the gaps are [0,2) and [7,10).
  std::sort(covered.begin(), covered.end());
  std::vector<DataGap> gaps;
  std::uint64_t position = 0;
  auto addGap = [&](std::uint64_t end) {
    // An empty or already covered stretch yields no gap.
    if (end <= position) return;
    gaps.push_back({static_cast<std::uint32_t>(position),
                    std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(position),
                                              data.begin() + static_cast<std::ptrdiff_t>(end))});
  };
  for (const auto& [start, end] : covered) {
    addGap(start);
    position = std::max(position, end);
  }
  addGap(data.size());
  return gaps;
}

bool keepsItsPixels(const Frame& frame, const SubImagePlan& plan) {
  // A frame of the same size whose digest matches is taken as unchanged; equal digests are treated
  // as equal pixels.
  return frame.width == plan.header.width && frame.height == plan.header.height && pixelDigest(frame) == plan.digest;
}

// The pixel data of an image none of whose frames changed: every gap and every
// sub-image's stored bytes where they were.
std::vector<std::uint8_t> pixelDataAsStored(const Blueprint& blueprint, const std::vector<std::vector<std::uint8_t>>& encoded) {
  // The buffer starts zeroed. Gaps and sub-image bytes are then copied to their recorded offsets.
  // Bytes of a sub-image's stored length that its encoding does not reach were not walked when
  // planning, so they come back from the gaps.
  const std::uint64_t size = blueprint.header.storedSize;
  // Every stored byte belongs to a gap or a sub-image; a size beyond what they
  // hold is a damaged blueprint, refused before allocating it.
  std::uint64_t held = 0;
  for (const DataGap& gap : blueprint.gaps) held += gap.bytes.size();
  for (const auto& bytes : encoded) held += bytes.size();
  if (size > held) throw FormatError("the stored size exceeds the gaps' and sub-images' bytes");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size), 0);  // at most the bytes held
  auto place = [&](std::uint64_t offset, const std::vector<std::uint8_t>& bytes, const std::string& what) {
    // The bound is checked against the stored size, so a gap or sub-image recorded past the end is
    // refused instead of written out of range.
    if (offset + bytes.size() > size) throw FormatError(what + " lies outside the pixel data");
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  for (const DataGap& gap : blueprint.gaps) place(gap.offset, gap.bytes, "a gap at " + std::to_string(gap.offset));
  for (std::size_t index = 0; index < encoded.size(); ++index) {
    const SubImageHeader& header = blueprint.subImages[index].header;
    // Re-encoding as stored should give no more bytes than the stored length, so longer output
    // means the blueprint does not match this image.
    if (encoded[index].size() > header.dataLength)
      throw FormatError(subImageLabel(index) + "its data is longer than its stored length");
    place(header.dataOffset, encoded[index], subImageLabel(index) + "its data");
  }
  return data;
}

// Places the sub-images' data one after the other, in order, without gaps,
// and gives each sub-image its frame's size and its data's place.
void layOutAnew(Image& image, const std::vector<Frame>& frames, const std::vector<std::vector<std::uint8_t>>& encoded) {
  // image.subImages must already hold one header per frame. Only size, offset and length are set
  // here, so x, y and any other header fields are kept. Each offset is taken before adding, so a
  // sub-image whose end passes 4 GiB is refused before its offset could be truncated.
  std::uint64_t offset = 0;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    SubImageHeader& sub = image.subImages[index];
    sub.width = frames[index].width;
    sub.height = frames[index].height;
    sub.dataLength = static_cast<std::uint32_t>(encoded[index].size());
    sub.dataOffset = static_cast<std::uint32_t>(offset);
    offset += encoded[index].size();
    if (offset > UINT32_MAX) throw FormatError("the pixel data grows past 4 GiB");
  }
  // Only storedSize is set; originalSize is left to the caller.
  image.header.storedSize = static_cast<std::uint32_t>(offset);
  image.pixelData.clear();
  image.pixelData.reserve(static_cast<std::size_t>(offset));  // the bytes encoded
  for (const auto& bytes : encoded) image.pixelData.insert(image.pixelData.end(), bytes.begin(), bytes.end());
}

void checkFrameCount(std::size_t frames, std::size_t plans) {
  // A frame count that differs from the blueprint's sub-image count is refused before any
  // encoding.
  if (frames != plans)
    throw FormatError("the blueprint has " + std::to_string(plans) + " sub-images, " + std::to_string(frames) +
                      " frames were given");
}

// Adds the row's literal (opaque) index-0 pixels to `ranges`, which holds
// those of the rows before it; `rowStart` is the row's first pixel.
void addOpaqueZeros(std::vector<PixelRange>& ranges, const Frame& row, const std::vector<std::uint8_t>& opaque,
                    std::size_t rowStart) {
  // `row` is a one-row frame indexed by column, while ranges use whole-image pixel numbers. Runs
  // therefore merge across rows: with width 4, opaque zeros at pixels 3 and 4 become one range {3,
  // 2}.
  for (std::size_t column = 0; column < row.width; ++column) {
    if (row.indices[column] != 0 || opaque[column] == 0) continue;
    const std::size_t pixel = rowStart + column;
    if (!ranges.empty() && ranges.back().first + ranges.back().count == pixel)
      ++ranges.back().count;
    else
      ranges.push_back({static_cast<std::uint32_t>(pixel), 1});
  }
}

// Decodes a sub-image's rows in order (its size already checked against its
// data) and fills in its plan: the digest of its pixels, its opaque zeros and
// the rows whose stored runs differ from what the game's encoder writes.
// Calls onRow(row, indices) with each decoded row. Only one row is held.
// Returns the bytes its rows take.
template <typename OnRow>
std::size_t planSubImage(const std::uint8_t* data, SubImagePlan& plan, OnRow&& onRow) {
  // One row buffer and one mark buffer are reused for every row. walkEtrle reports whole-image
  // pixel numbers, and subtracting rowStart turns them into columns.
  const std::uint16_t width = plan.header.width, height = plan.header.height;
  Frame row{width, 1, std::vector<std::uint8_t>(width, 0)};
  std::vector<std::uint8_t> opaque(width, 0);
  const std::vector<std::uint8_t> noMarks;
  std::vector<std::uint8_t> stored, canonical;
  Fnv1a hash;
  // Width and height are hashed first, matching pixelDigest.
  hash.u16(width);
  hash.u16(height);
  std::size_t rowStart = 0;
  bool opaqueZeroInRow = false;
  const std::size_t length = walkEtrle(
      data, plan.header.dataLength, width, height,
      [&](std::size_t pixel, const std::uint8_t* literal, std::size_t count) {
        // Each run length is kept as stored, to compare with the canonical runs once the row ends.
        // A null `literal` marks a transparent run, whose pixels read as index 0 without the
        // opaque mark.
        stored.push_back(static_cast<std::uint8_t>(count));
        std::uint8_t* indices = row.indices.data() + (pixel - rowStart);
        std::uint8_t* marks = opaque.data() + (pixel - rowStart);
        if (literal == nullptr) {
          std::fill_n(indices, count, std::uint8_t{0});
          std::fill_n(marks, count, std::uint8_t{0});
          return;
        }
        std::copy_n(literal, count, indices);
        std::fill_n(marks, count, std::uint8_t{1});
        // The flag lets the row callback skip the scan for opaque zeros in rows that have none.
        if (std::find(literal, literal + count, std::uint8_t{0}) != literal + count) opaqueZeroInRow = true;
      },
      [&](std::size_t rowIndex) {
        for (std::uint8_t index : row.indices) hash.byte(index);
        if (opaqueZeroInRow) addOpaqueZeros(plan.opaqueZeros, row, opaque, rowStart);
        // Without an opaque zero every index 0 of the row is transparent,
        // which the encoder finds faster without marks.
        canonical.clear();
        // The canonical runs of this single row (row 0 of the one-row frame), as the game's
        // encoder would write them.
        forEachCanonicalRun(row, opaqueZeroInRow ? opaque : noMarks, 0, [&](std::size_t, std::size_t count, bool) {
          canonical.push_back(static_cast<std::uint8_t>(count));
        });
        // Only rows that differ are recorded, which is what encodeAsStored replays. A row index
        // fits 16 bits because the height is 16-bit.
        if (stored != canonical) plan.runs.push_back({static_cast<std::uint16_t>(rowIndex), stored});
        onRow(rowIndex, static_cast<const std::uint8_t*>(row.indices.data()));
        // Per-row state is reset only after onRow has seen the row.
        stored.clear();
        rowStart += width;
        opaqueZeroInRow = false;
      });
  plan.digest = hash.value();
  return length;
}

// The blueprint of an 8-bit image, each sub-image decoded a row at a time.
// rowsOf(index, header), called once the sub-image's size is checked against
// its data, gives what takes that sub-image's rows (row, indices).
template <typename RowsOf>
Blueprint planImage(const Image& image, RowsOf&& rowsOf) {
  // 16-bit images have one picture and no ETRLE sub-images; split16 handles them.
  if (image.isRgb()) throw FormatError("a 16-bit image has no sub-images to split");
  Blueprint blueprint;
  blueprint.header = image.header;
  blueprint.palette = image.palette;
  blueprint.appData = image.appData;
  blueprint.trailing = image.trailing;
  // Covered intervals use the length actually walked, not dataLength, so the unused tail of a
  // stored length and any bytes between sub-images become gaps and survive reassembly.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (std::size_t index = 0; index < image.subImages.size(); ++index) {
    const SubImageHeader& sub = image.subImages[index];
    // The 64-bit sum keeps offset plus length from wrapping past the check.
    if (std::uint64_t{sub.dataOffset} + sub.dataLength > image.pixelData.size())
      throw FormatError(subImageLabel(index) + "its data runs past the pixel data");
    SubImagePlan plan;
    plan.header = sub;
    const std::size_t length = forSubImage(index, [&] {
      // Bounds are checked before rowsOf runs, so split allocates a frame only for a sub-image
      // that passed them.
      checkEtrleBounds(sub.dataLength, sub.width, sub.height);
      return planSubImage(image.pixelData.data() + sub.dataOffset, plan, rowsOf(index, sub));
    });
    // A walk of zero bytes adds no interval.
    if (length > 0) covered.emplace_back(sub.dataOffset, std::uint64_t{sub.dataOffset} + length);
    blueprint.subImages.push_back(std::move(plan));
  }
  blueprint.gaps = gapsOf(image.pixelData, std::move(covered));
  return blueprint;
}

}  // namespace

// The same byte order as planSubImage, so a split frame left untouched matches its plan's digest.
std::uint64_t pixelDigest(const Frame& frame) {
  Fnv1a hash;
  hash.u16(frame.width);
  hash.u16(frame.height);
  for (std::uint8_t index : frame.indices) hash.byte(index);
  return hash.value();
}

// Each RGB565 pixel is hashed low byte first after the size.
std::uint64_t pixelDigest(const Frame16& frame) {
  Fnv1a hash;
  hash.u16(frame.width);
  hash.u16(frame.height);
  for (std::uint16_t pixel : frame.rgb565) hash.u16(pixel);
  return hash.value();
}

// Each sub-image's data is checked to lie inside the pixel data and to walk as ETRLE. The walked
// length is discarded.
void validate(const Image& image) {
  for (std::size_t index = 0; index < image.subImages.size(); ++index) {
    const SubImageHeader& sub = image.subImages[index];
    if (std::uint64_t{sub.dataOffset} + sub.dataLength > image.pixelData.size())
      throw FormatError(subImageLabel(index) + "its data runs past the pixel data");
    forSubImage(index, [&] {
      checkEtrleBounds(sub.dataLength, sub.width, sub.height);
      return etrleLength(image.pixelData.data() + sub.dataOffset, sub.dataLength, sub.width, sub.height);
    });
  }
}

Split split(const Image& image) {
  Split result;
  result.frames.reserve(image.subImages.size());
  // For each sub-image a zeroed frame is appended, and the returned callback copies each decoded
  // row into it at row times width.
  result.blueprint = planImage(image, [&](std::size_t, const SubImageHeader& sub) {
    result.frames.push_back({sub.width, sub.height, std::vector<std::uint8_t>(std::size_t{sub.width} * sub.height, 0)});
    Frame& frame = result.frames.back();
    return [&frame](std::size_t row, const std::uint8_t* indices) {
      std::copy_n(indices, frame.width, frame.indices.data() + row * frame.width);
    };
  });
  return result;
}

// The same walk as split, with a callback that discards the rows: the blueprint without the
// frames.
Blueprint blueprintOf(const Image& image) {
  return planImage(image, [](std::size_t, const SubImageHeader&) { return [](std::size_t, const std::uint8_t*) {}; });
}

// Checks are done once here; next then decodes one row per call, continuing from position_.
RowReader::RowReader(const Image& image, std::size_t subImage) : subImage_(subImage) {
  const SubImageHeader& sub = image.subImages.at(subImage);
  if (std::uint64_t{sub.dataOffset} + sub.dataLength > image.pixelData.size())
    throw FormatError(subImageLabel(subImage) + "its data runs past the pixel data");
  forSubImage(subImage, [&] { checkEtrleBounds(sub.dataLength, sub.width, sub.height); });
  data_ = image.pixelData.data() + sub.dataOffset;
  size_ = sub.dataLength;
  width_ = sub.width;
  height_ = sub.height;
}

void RowReader::next(std::uint8_t* indices) {
  // Rows come strictly in order, and a call after the last row throws.
  if (row_ >= height_) throw FormatError(subImageLabel(subImage_) + "every row was read");
  const std::size_t rowStart = row_ * width_;
  // `indices` must hold width_ bytes. position_ advances to where the next row's data begins.
  position_ = forSubImage(subImage_, [&] {
    return readEtrleRow(data_, size_, position_, width_, row_,
                        [&](std::size_t pixel, const std::uint8_t* literal, std::size_t count) {
                          if (literal == nullptr)
                            std::fill_n(indices + (pixel - rowStart), count, std::uint8_t{0});
                          else
                            std::copy_n(literal, count, indices + (pixel - rowStart));
                        });
  });
  ++row_;
}

// Unchanged frames are re-encoded with their stored runs. When every frame is unchanged, the
// stored bytes and gaps go back at their old offsets, which rebuilds the file byte for byte. Once
// any frame changed, all sub-images are laid out anew and the gaps are dropped. A changed frame of
// the same size keeps its recorded opaque zeros.
Image assemble(const Blueprint& blueprint, const std::vector<Frame>& frames) {
  if (blueprint.header.isRgb()) throw FormatError("a 16-bit image is assembled from one 16-bit frame");
  checkFrameCount(frames.size(), blueprint.subImages.size());
  Image image;
  image.header = blueprint.header;
  image.palette = blueprint.palette;
  image.appData = blueprint.appData;
  image.trailing = blueprint.trailing;
  bool anyChanged = false;
  std::vector<std::vector<std::uint8_t>> encoded(frames.size());
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const Frame& frame = frames[index];
    const SubImagePlan& plan = blueprint.subImages[index];
    encoded[index] = forSubImage(index, [&] {
      checkFrame(frame, {});
      if (keepsItsPixels(frame, plan)) return encodeAsStored(frame, plan);
      anyChanged = true;
      const bool sameSize = frame.width == plan.header.width && frame.height == plan.header.height;
      return encodeEtrle(frame, sameSize ? opaqueMarks(frame, plan.opaqueZeros) : std::vector<std::uint8_t>{});
    });
  }
  image.subImages.reserve(frames.size());
  // Headers come from the plans; layOutAnew later overwrites their sizes and offsets when any
  // frame changed.
  for (const SubImagePlan& plan : blueprint.subImages) image.subImages.push_back(plan.header);
  if (!anyChanged) {
    image.pixelData = pixelDataAsStored(blueprint, encoded);
    return image;
  }
  layOutAnew(image, frames, encoded);
  return image;
}

// The plan holds only the size and the digest. The palette and app data are not copied into the
// blueprint.
Split16 split16(const Image& image) {
  Split16 result;
  result.frame = frame16Of(image);
  result.blueprint.header = image.header;
  result.blueprint.trailing = image.trailing;
  SubImagePlan plan;
  plan.header.width = result.frame.width;
  plan.header.height = result.frame.height;
  plan.digest = pixelDigest(result.frame);
  result.blueprint.subImages.push_back(plan);
  return result;
}

Image assemble16(const Blueprint& blueprint, const Frame16& frame) {
  if (!blueprint.header.isRgb()) throw FormatError("an 8-bit image is assembled from its frames");
  Image image;
  image.header = blueprint.header;
  image.trailing = blueprint.trailing;
  image.pixelData = rgb565Bytes(frame);
  if (image.pixelData.size() > UINT32_MAX) throw FormatError("the picture is too large for a 16-bit image");
  Header& header = image.header;
  // When the size changed, the stored size follows the new bytes. originalSize follows only when
  // it equalled storedSize, so for 800x600 turned to 640x480 a value of 960000 becomes 614400.
  if (frame.width != header.width || frame.height != header.height) {
    const auto stored = static_cast<std::uint32_t>(image.pixelData.size());
    if (header.originalSize == header.storedSize) header.originalSize = stored;
    header.storedSize = stored;
    header.width = frame.width;
    header.height = frame.height;
  }
  return image;
}

Image fromFrames(const Palette& palette, const std::vector<Frame>& frames,
                 const std::vector<std::pair<std::int16_t, std::int16_t>>& offsets) {
  // Offsets are optional; when empty, each sub-image keeps its default x and y.
  if (!offsets.empty() && offsets.size() != frames.size())
    throw FormatError(std::to_string(offsets.size()) + " offsets for " + std::to_string(frames.size()) + " frames");
  // The sub-image count is a 16-bit field.
  if (frames.size() > UINT16_MAX) throw FormatError("more than 65535 frames");
  Image image;
  Header& header = image.header;
  header.flags = Indexed | Etrle;
  header.depth = 8;
  header.indexed.subImageCount = static_cast<std::uint16_t>(frames.size());
  image.palette = palette;
  image.subImages.resize(frames.size());
  std::vector<std::vector<std::uint8_t>> encoded;
  encoded.reserve(frames.size());
  std::uint64_t pixels = 0;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const Frame& frame = frames[index];
    encoded.push_back(forSubImage(index, [&] { return encodeEtrle(frame, {}); }));
    if (!offsets.empty()) {
      image.subImages[index].x = offsets[index].first;
      image.subImages[index].y = offsets[index].second;
    }
    // The header's size is informational in 8-bit files: the largest frame's.
    header.width = std::max(header.width, frame.width);
    header.height = std::max(header.height, frame.height);
    pixels += std::uint64_t{frame.width} * frame.height;
  }
  // originalSize is the sum of all frames' pixels, capped at 32 bits: frames of 10x10 and 20x5
  // give 200.
  header.originalSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(pixels, UINT32_MAX));
  layOutAnew(image, frames, encoded);
  return image;
}

// Nothing is lost when no opaque zeros were recorded or the pixels are unchanged. A resized frame
// loses them all, since layout is by pixel number. Otherwise each recorded pixel that no longer
// holds index 0 counts as lost.
std::size_t lostOpaqueZeros(const SubImagePlan& plan, const Frame& frame) {
  std::size_t recorded = 0;
  for (const PixelRange& range : plan.opaqueZeros) recorded += range.count;
  if (recorded == 0 || pixelDigest(frame) == plan.digest) return 0;
  if (frame.width != plan.header.width || frame.height != plan.header.height) return recorded;
  std::size_t lost = 0;
  for (const PixelRange& range : plan.opaqueZeros) {
    for (std::uint64_t pixel = range.first; pixel < std::uint64_t{range.first} + range.count; ++pixel) {
      // A recorded pixel beyond the frame's end is also counted as lost.
      if (pixel >= frame.indices.size() || frame.indices[static_cast<std::size_t>(pixel)] != 0) ++lost;
    }
  }
  return lost;
}

std::optional<std::string> lostOpaqueZerosWarning(const SubImagePlan& plan, const Frame& frame,
                                                  const std::string& path) {
  // With nothing lost there is no warning. The recorded total is summed again for the message,
  // next to the lost count.
  const std::size_t lost = lostOpaqueZeros(plan, frame);
  if (lost == 0) return std::nullopt;
  std::size_t recorded = 0;
  for (const PixelRange& range : plan.opaqueZeros) recorded += range.count;
  const bool resized = frame.width != plan.header.width || frame.height != plan.header.height;
  return "'" + path + "' loses " + std::to_string(lost) + " of its " + std::to_string(recorded) +
         " opaque index-0 pixels, which the game draws black (" +
         (resized ? "the picture changed size" : "they no longer hold index 0") + ")";
}

}  // namespace sti
