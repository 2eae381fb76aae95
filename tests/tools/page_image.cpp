/*
 * Brings page images into one in-memory form, a black flag per pixel with size and resolution, and
 * feeds that form to page analysis. PBM files are parsed here; other files go through the imaging
 * layer and are thresholded to black and white. Analysis packs the page into a bottom-up bitmap,
 * makes the run-length image from it, then finds staves and after them barlines. Those stages
 * share global page buffers, so one page is analysed at a time, and the results stay in the
 * globals for the caller to read and release.
 */
#include "tests/tools/page_image.h"

#include "pageinput/barlines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pageinput/long_runs.h"
#include "pageinput/page_buffers.h"
#include "pageinput/rle.h"
#include "platform/files/file.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/image_store.h"
#include "platform/imaging/imaging.h"

namespace kelvo::pages {

namespace {

namespace dib = platform::imaging::dib;

// The level at which the recognition driver thresholds deeper pages.
constexpr int kThresholdLevel = 176;

Page ReadThroughImagingLayer(const std::string& path, int index) {
  CFile file;
  CFileException error;
  if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &error))
    throw std::runtime_error("cannot open " + path);
  // Clears errors left by earlier calls, so that the text taken below belongs to this load.
  ImgClearErrors();
  HIMAGE img = 0;
  // The layer counts pages from 1, while index counts from 0.
  if (ImgLoadPage(&file, index + 1, &img) != 0 || ImgExpandRows(img) != 0) {
    int code = 0;
    const char* text = ImgGetError(ImgGetErrorCount() - 1, nullptr, 0, nullptr, &code, nullptr, nullptr) == 0
                           ? ImgFindErrorText(code)
                           : nullptr;
    // A load can succeed and the expansion then fail, which leaves an image to delete.
    if (img) ImgDelete(img);
    throw std::runtime_error("cannot load page " + std::to_string(index + 1) + " of " + path +
                             (text ? std::string(": ") + text : std::string()));
  }
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  ImgResolution res;
  ImgGetResolution(img, &res);
  double dpi = platform::imaging::RatioToDpi(res.xNum, res.xDen, res.unit);
  // A resolution below 1, as from a file that states none, becomes 300.
  Page page = MakePage(dib::Width(d), dib::Height(d), dpi >= 1 ? static_cast<int>(dpi) : 300);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      page.Set(x, y, !ImgThresholdIsWhite(platform::imaging::PixelLuminance(d, x, y), kThresholdLevel));
  ImgDelete(img);
  return page;
}

}  // namespace

Page ReadPageImage(const std::string& path, int index) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  // Only P1 and P4 are parsed here. Other types, and files shorter than two bytes, are left to the
  // imaging layer to accept or refuse.
  if (in && magic[0] == 'P' && (magic[1] == '1' || magic[1] == '4')) return ReadPbm(path, index);
  return ReadThroughImagingLayer(path, index);
}

Page MakePage(int width, int height, int dpi) {
  Page p;
  p.width = width;
  p.height = height;
  p.dpi = dpi;
  // The cast comes before the multiplication, which would otherwise be done in int and could
  // overflow for large pages.
  p.black.assign(static_cast<std::size_t>(width) * height, 0);
  return p;
}

namespace {

// Reads the next header number, noting a "# dpi N" comment on the way.
int HeaderNumber(std::istream& in, int* dpi) {
  for (;;) {
    int c = in.peek();
    if (c == EOF) throw std::runtime_error("PBM header ends early");
    if (std::isspace(c)) {
      in.get();
    } else if (c == '#') {
      std::string line;
      std::getline(in, line);
      std::istringstream words(line.substr(1));
      std::string key;
      int value;
      // "# dpi 300" sets the resolution; any other comment is skipped and leaves it as it was.
      if (words >> key >> value && key == "dpi" && value > 0) *dpi = value;
    } else {
      break;
    }
  }
  long v;
  if (!(in >> v) || v <= 0 || v > 100000) throw std::runtime_error("PBM header holds a bad number");
  return static_cast<int>(v);
}

}  // namespace

Page ReadPbm(const std::string& path, int index) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // A file may hold several images end to end with no index, so each earlier one is read in full
  // just to find where the next begins.
  for (int image = 0;; ++image) {
    char magic[2];
    in >> std::ws;
    // Running out of data here means the file has fewer images than asked for, not that one is
    // damaged.
    if (!in.read(magic, 2)) throw std::runtime_error(path + ": no image " + std::to_string(index + 1));
    if (magic[0] != 'P' || (magic[1] != '1' && magic[1] != '4')) throw std::runtime_error(path + ": not a PBM file");
    Page p;
    p.width = HeaderNumber(in, &p.dpi);
    p.height = HeaderNumber(in, &p.dpi);
    p.black.assign(static_cast<std::size_t>(p.width) * p.height, 0);
    if (magic[1] == '4') {
      in.get();  // the one whitespace byte before the raster
      const int bpr = (p.width + 7) / 8;
      std::vector<char> row(bpr);
      for (int y = 0; y < p.height; ++y) {
        if (!in.read(row.data(), bpr)) throw std::runtime_error(path + ": raster ends early");
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
        for (int x = 0; x < p.width; ++x) p.Set(x, y, (static_cast<BYTE>(row[x >> 3]) >> (7 - (x & 7))) & 1);
      }
    } else {
      for (std::size_t i = 0; i < p.black.size();) {
        int c = in.get();
        if (c == EOF) throw std::runtime_error(path + ": raster ends early");
        // Anything but the two digits is skipped, since plain PBM allows pixels with or without
        // blanks between them.
        if (c == '0' || c == '1') p.black[i++] = c == '1';
      }
    }
    if (image == index) return p;
  }
}

void WritePbm(const std::string& path, const Page& page) {
  std::ofstream out(path, std::ios::binary);
  // The resolution goes into a comment that HeaderNumber reads back, so it survives a round trip.
  out << "P4\n# dpi " << page.dpi << "\n" << page.width << " " << page.height << "\n";
  const int bpr = (page.width + 7) / 8;
  std::vector<char> row(bpr);
  for (int y = 0; y < page.height; ++y) {
    // Clearing the row each time also keeps its padding bits zero.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < page.width; ++x)
      if (page.At(x, y)) row[x >> 3] = static_cast<char>(row[x >> 3] | (0x80 >> (x & 7)));
    out.write(row.data(), bpr);
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<BYTE> PackBottomUp(const Page& page, PageImageInfo* info) {
  info->nWidth = static_cast<WORD>(page.width);
  info->nHeight = static_cast<WORD>(page.height);
  // Rows are padded to a multiple of 4 bytes: width 32 gives 63 >> 3 = 7, masked to 4, and width
  // 33 gives 8.
  info->nBytesPerRow = static_cast<WORD>(((page.width + 31) >> 3) & 0xfffc);
  info->nTotalBytes = static_cast<DWORD>(info->nBytesPerRow) * page.height;
  info->nPolarity = 1;
  // A set bit is white here, the reverse of PBM, so the buffer starts all white and black pixels
  // clear their bits.
  std::vector<BYTE> bits(info->nTotalBytes, 0xFF);
  for (int y = 0; y < page.height; ++y) {
    BYTE* row = bits.data() + static_cast<std::size_t>(page.height - 1 - y) * info->nBytesPerRow;
    for (int x = 0; x < page.width; ++x)
      if (page.At(x, y)) row[x >> 3] = static_cast<BYTE>(row[x >> 3] & ~(0x80 >> (x & 7)));
  }
  return bits;
}

// PackBottomUp must come before MakeRle, which reads the bitmap through the header it fills in.
// Returns 0 as soon as a step fails, without releasing the page buffers.
int AnalyzeStaves(const Page& page) {
  SetPageResolution(static_cast<short>(page.dpi));
  std::vector<BYTE> bits = PackBottomUp(page, g_pPageImage);
  if (!AllocatePageBuffers()) return 0;
  if (!MakeRle(g_pPageImage, bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity)) return 0;
  return GetStaves();
}

// Barlines are looked for only once the stave stage has succeeded.
int AnalyzePage(const Page& page) {
  if (!AnalyzeStaves(page)) return 0;
  return GetBarlines();
}

bool ParsePageToolArgs(int argc, char** argv, const char* tool, int* page) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [PAGE]\n", tool);
    return false;
  }
  *page = 1;
  if (argc == 3) {
    char* end = nullptr;
    const long v = std::strtol(argv[2], &end, 10);
    // Rejects trailing characters and numbers out of range. The page stays 1-based, so the caller
    // subtracts 1 before reading.
    if (!end || *end || v < 1 || v > 100000) {
      std::fprintf(stderr, "%s: PAGE must be a number from 1\n", tool);
      return false;
    }
    *page = static_cast<int>(v);
  }
  return true;
}

}  // namespace kelvo::pages
