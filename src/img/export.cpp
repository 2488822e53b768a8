// export: each image out as PNG files and its sidecar, and once per run the
// page that shows them all.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "img/names.h"
#include "img/output.h"
#include "img/page.h"
#include "img/palette_file.h"
#include "img/picture.h"
#include "img/sidecar.h"
#include "img/sources.h"

namespace img {
namespace {

// One file of an image's export, its path decided and checked before any
// is written.
struct Planned {
  enum class Kind { Picture, Palette, Sidecar } kind = Kind::Picture;
  std::size_t subImage = 0;  // the sub-image whose PNG it is
  std::string path;
  platform::Placement placement = platform::Placement::NewFile;
};

// The PNG picture of an 8-bit sub-image without its pixels (which are
// written a row at a time), its offsets in an oFFs chunk, so that a new
// image made from the pictures keeps them.
platform::PngPicture pictureWithOffsets(const sti::Palette& palette, const sti::SubImageHeader& header) {
  platform::PngPicture picture = indexedPicture(sti::Frame{header.width, header.height, {}}, palette);
  picture.offset = std::make_pair(std::int32_t{header.x}, std::int32_t{header.y});
  return picture;
}

class Exporter {
 public:
  Exporter(const CommandLine& commandLine, Run& run)
      : commandLine_(commandLine), run_(run), output_(run, commandLine.force, commandLine.verbose),
        pagePath_(joinPath(commandLine.directory, "index.html")) {
    paths_.claim(pagePath_);
  }

  // Throws the STI core's error for a damaged image, before anything is
  // written.
  void exportImage(const ImageFile& file) {
    Sidecar sidecar;
    sidecar.image = file.fileName;
    std::optional<sti::Frame16> frame16;
    const sti::Image image = sti::parse(file.bytes.data(), file.bytes.size());
    if (image.isRgb()) {
      sti::Split16 split = sti::split16(image);
      sidecar.blueprint = std::move(split.blueprint);
      frame16 = std::move(split.frame);
    } else {
      // Only the plan is kept: each picture is decoded again a row at a
      // time as it is written, so that memory follows a row.
      sidecar.blueprint = sti::blueprintOf(image);
    }
    sidecar.files = claimNames(file, sidecar.blueprint);
    const std::vector<Planned> planned = plan(file, sidecar);
    for (const Planned& item : planned) {
      if (item.kind == Planned::Kind::Sidecar) {
        output_.write(item.path, item.placement, writeSidecar(sidecar));
      } else if (item.kind == Planned::Kind::Palette) {
        output_.write(item.path, item.placement, gimpPalette(image.palette, stemOf(file.fileName)));
      } else if (frame16) {
        writePng(item.path, item.placement, rgbPicture(*frame16));
      } else {
        sti::RowReader reader(image, item.subImage);
        writePng(item.path, item.placement, pictureWithOffsets(image.palette, image.subImages[item.subImage]),
                 [&reader](std::uint8_t* row) { reader.next(row); });
      }
    }
    addToPage(file, sidecar, image);
  }

  // Ends index.html, when anything was exported, and names it.
  void finishPage() {
    if (!page_) return;
    output_.append(*page_, pagePath_, pageTail(pageImages_));
    output_.finish(*page_, pagePath_);
  }

 private:
  std::string folderOf(const ImageFile& file) const { return joinPath(commandLine_.directory, file.relativeFolder); }

  // The image's files claimed for this run: its sidecar and an 8-bit image's
  // palette, each refused when another file of the run has its path or one of
  // its folders' (a member stored under a folder named index.html); and its
  // PNG files, each renamed
  // NAME~1.png, ... when another image of the run took its name (a.sti's
  // a-000.png and a-000.sti's own). Returns the PNG names, empty for a
  // sub-image without pixels.
  std::vector<std::string> claimNames(const ImageFile& file, const sti::Blueprint& blueprint) {
    const std::string folder = folderOf(file);
    claimWhole(joinPath(folder, file.fileName + ".json"));
    if (!blueprint.header.isRgb()) claimWhole(joinPath(folder, paletteFileName(file.fileName)));
    std::vector<std::string> names;
    const std::size_t count = blueprint.subImages.size();
    const std::string stem(stemOf(file.fileName));
    for (const sti::SubImagePlan& plan : blueprint.subImages) {
      if (plan.header.width == 0 || plan.header.height == 0) {
        names.emplace_back();
        continue;
      }
      names.push_back(freeName(paths_, folder, pngName(stem, names.size(), count)));
      paths_.claim(joinPath(folder, names.back()));
    }
    return names;
  }

  // Claims `path` for this run, or throws when another file of the run has
  // its path or one of its folders'.
  void claimWhole(const std::string& path) {
    if (!paths_.foldersFree(path) || !paths_.fileFree(path)) {
      throw Error{"Path taken by another file of this run '" + path + "'",
                  "Export this image on its own, with -d to another folder."};
    }
    paths_.claim(path);
  }

  // Every file of the image, PNGs and an 8-bit image's palette first and
  // the sidecar last (so that a sidecar is there only when its PNGs are).
  // Throws for a file that is kept, before anything is written.
  std::vector<Planned> plan(const ImageFile& file, const Sidecar& sidecar) {
    std::vector<Planned> planned;
    const std::string folder = folderOf(file);
    for (std::size_t i = 0; i < sidecar.files.size(); ++i) {
      if (!sidecar.files[i].empty()) planned.push_back({Planned::Kind::Picture, i, joinPath(folder, sidecar.files[i])});
    }
    if (!sidecar.blueprint.header.isRgb()) {
      planned.push_back({Planned::Kind::Palette, 0, joinPath(folder, paletteFileName(file.fileName))});
    }
    planned.push_back({Planned::Kind::Sidecar, 0, joinPath(folder, file.fileName + ".json")});
    for (Planned& item : planned) {
      const std::optional<platform::Placement> placement = output_.placementFor(item.path);
      if (!placement) throw keptFileError(item.path);
      item.placement = *placement;
    }
    return planned;
  }

  void writePng(const std::string& path, platform::Placement placement, const platform::PngPicture& picture,
                const platform::PngRowSource& rows = {}) {
    std::vector<std::uint8_t> png;
    try {
      png = rows ? platform::encodePng(picture, rows) : platform::encodePng(picture);
    } catch (const platform::PngError& error) {
      throw fileError("Can't encode PNG", path, error.what());
    }
    output_.write(path, placement, png);
  }

  // index.html grows image by image, so that memory does not grow with the
  // number of images; it appears only when the run ends.
  void addToPage(const ImageFile& file, const Sidecar& sidecar, const sti::Image& image) {
    if (pageRefused_) return;
    try {
      if (!page_) openPage();
      if (page_) output_.append(*page_, pagePath_, renderImage(pageEntry(file, sidecar, image)));
      ++pageImages_;
    } catch (...) {
      page_.reset();  // discarded: nothing of it is left
      pageRefused_ = true;
      throw;
    }
  }

  void openPage() {
    const std::optional<platform::Placement> placement = output_.placementFor(pagePath_);
    if (!placement) {
      pageRefused_ = true;
      return run_.report(keptFileError(pagePath_));
    }
    page_ = output_.open(pagePath_, *placement, 0);
    output_.append(*page_, pagePath_, pageHead());
  }

  static PageImage pageEntry(const ImageFile& file, const Sidecar& sidecar, const sti::Image& image) {
    PageImage entry;
    entry.name = file.displayName;
    entry.sidecar = file.relativeFolder + file.fileName + ".json";
    entry.size = file.bytes.size();
    entry.depth = image.isRgb() ? 16 : 8;
    char colourZero[8];
    std::snprintf(colourZero, sizeof colourZero, "#%02x%02x%02x", unsigned{image.palette[0]}, unsigned{image.palette[1]},
                  unsigned{image.palette[2]});
    entry.colourZero = colourZero;
    const sti::Blueprint& blueprint = sidecar.blueprint;
    for (std::size_t i = 0; i < blueprint.subImages.size(); ++i) {
      const sti::SubImageHeader& header = blueprint.subImages[i].header;
      const std::string png = sidecar.files[i].empty() ? std::string() : file.relativeFolder + sidecar.files[i];
      entry.subImages.push_back(
          {png, header.width, header.height, header.x, header.y, blueprint.subImages[i].opaqueZeros});
    }
    for (std::size_t i = 0; i < blueprint.appData.size(); ++i) {
      if (blueprint.appData[i].numberOfFrames() != 0) entry.animations.push_back({i, blueprint.appData[i].numberOfFrames()});
    }
    return entry;
  }

  const CommandLine& commandLine_;
  Run& run_;
  OutputFiles output_;
  std::string pagePath_;
  RunPaths paths_;  // every file the run writes, the page's first
  std::unique_ptr<platform::PendingFile> page_;  // index.html while it is written
  std::size_t pageImages_ = 0;
  bool pageRefused_ = false;  // kept (no -f), or failed: not written this run
};

}  // namespace

void exportImages(const CommandLine& commandLine, Run& run) {
  Exporter exporter(commandLine, run);
  forEachImage(commandLine, run, [&](const ImageFile& file) {
    run.attempt([&] { exporter.exportImage(file); }, imageRead(file, Command::Export));
  });
  exporter.finishPage();
}

}  // namespace img
