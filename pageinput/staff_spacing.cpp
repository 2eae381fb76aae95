#include "pageinput/staff_spacing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pageinput/image_access.h"
#include "platform/imaging/dib.h"

namespace dib = platform::imaging::dib;

ImageDpi GetImageDpi(HIMAGE image) {
  ImageDpi out;
  ImgResolution r;
  if (!ImgIsValid(image) || ImgGetResolution(image, &r) != 0 || r.unit == IMG_RES_NONE) return out;
  double factor = 1;
  switch (r.unit) {
    case IMG_RES_METRE:
      factor = 0.0254;
      break;
    case IMG_RES_DECIMETRE:
      factor = 0.254;
      break;
    case IMG_RES_CENTIMETRE:
      factor = 2.54;
      break;
    case IMG_RES_TEN_INCHES:
      factor = 0.1;
      break;
    default:
      break;
  }
  double x = r.xDen > 0 ? static_cast<double>(r.xNum) / r.xDen * factor : 0;
  double y = r.yDen > 0 ? static_cast<double>(r.yNum) / r.yDen * factor : 0;
  // Some writers store hundredths of the unit.
  if (x > 7000) x *= 0.01;
  if (y > 7000) y *= 0.01;
  ImgResolution inch;
  inch.xNum = static_cast<LONG>(x);
  inch.yNum = static_cast<LONG>(y);
  inch.unit = IMG_RES_INCH;
  ImgSetResolution(image, inch);
  out.x = static_cast<int>(x + 0.5);
  out.y = static_cast<int>(y + 0.5);
  return out;
}

namespace {

constexpr int kBandWidth = 16;
constexpr int kBandStep = 17;
constexpr int kMaxBands = 20;
constexpr int kMaxLinesPerBand = 32;
constexpr int kMaxStavesPerBand = 20;
constexpr int kMaxSpacing = 150;      // spacings 1..149 count
constexpr int kMinBlackInLine = 9;    // of the 16 pixels of a band row
constexpr int kStaveTolerance = 3;    // the four spacings of a stave agree within this
constexpr int kFollowDistance = 16;   // a stave is followed into the next band when nearer than this
constexpr int kMinBandsForAngle = 5;  // 4 bands or fewer give no angle

struct Band {
  int x = 0;
  std::vector<int> staves;  // row of each stave's first line
};

// Black pixels of row y (from the top) in columns [x, x + 16) of plain 1-bit rows; a clear bit is black.
int BlackInBand(const BYTE* d, LONG width, LONG y, int x) {
  const BYTE* row = dib::RowFromTop(d, y);
  int black = 0;
  for (int c = x; c < x + kBandWidth && c < width; ++c)
    if (!(row[c >> 3] & (0x80 >> (c & 7)))) ++black;
  return black;
}

// The lines of one band in rows [top, top + rows): middle rows of runs of non-white rows shorter than maxRun.
std::vector<int> FindLines(const BYTE* d, LONG width, int x, int top, int rows, int maxRun) {
  std::vector<int> lines;
  int runStart = -1;
  for (int y = top; y <= top + rows; ++y) {
    const bool dark = y < top + rows && BlackInBand(d, width, y, x) >= kMinBlackInLine;
    if (dark && runStart < 0) runStart = y;
    if (!dark && runStart >= 0) {
      if (y - runStart < maxRun && static_cast<int>(lines.size()) < kMaxLinesPerBand)
        lines.push_back((runStart + y - 1) / 2);
      runStart = -1;
    }
  }
  return lines;
}

// Staves among the lines: five consecutive lines whose four spacings lie within 3 pixels of each other.
std::vector<int> FindStaves(const std::vector<int>& lines) {
  std::vector<int> staves;
  for (std::size_t i = 0; i + 4 < lines.size() && static_cast<int>(staves.size()) < kMaxStavesPerBand;) {
    int lo = 1 << 30, hi = -1;
    for (std::size_t k = i; k < i + 4; ++k) {
      int s = lines[k + 1] - lines[k];
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    if (hi - lo <= kStaveTolerance) {
      staves.push_back(lines[i]);
      i += 5;
    } else {
      ++i;
    }
  }
  return staves;
}

// The stave nearest to y in the band, when nearer than the follow distance; -1 when none.
int Nearest(const Band& band, int y) {
  int best = -1, bestDistance = kFollowDistance;
  for (int s : band.staves)
    if (std::abs(s - y) < bestDistance) best = s, bestDistance = std::abs(s - y);
  return best;
}

// Least-squares angle of the stave followed through most bands; 0 with 4 bands or fewer.
double SkewOfStaves(const std::vector<Band>& bands) {
  std::size_t reference = 0;
  for (std::size_t b = 1; b < bands.size(); ++b)
    if (bands[b].staves.size() > bands[reference].staves.size()) reference = b;
  std::vector<std::pair<int, int>> best;
  for (int start : bands[reference].staves) {
    std::vector<std::pair<int, int>> points{{bands[reference].x, start}};
    int last = start;
    for (std::size_t b = reference + 1; b < bands.size(); ++b)
      if (int y = Nearest(bands[b], last); y >= 0) points.emplace_back(bands[b].x, last = y);
    last = start;
    for (std::size_t b = reference; b-- > 0;)
      if (int y = Nearest(bands[b], last); y >= 0) points.emplace_back(bands[b].x, last = y);
    if (points.size() > best.size()) best = std::move(points);
  }
  if (static_cast<int>(best.size()) < kMinBandsForAngle) return 0;
  double n = static_cast<double>(best.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : best) {
    sx += x, sy += y;
    sxx += static_cast<double>(x) * x, sxy += static_cast<double>(x) * y;
  }
  const double denominator = n * sxx - sx * sx;
  if (denominator == 0) return 0;
  const double slope = (n * sxy - sx * sy) / denominator;
  return -std::atan(slope) * 57.29577950560105;
}

}  // namespace

double MeasureStaffSpacing(HIMAGE image, BOOL bWantSpacing, int* spacing, int dpi) {
  if (spacing) *spacing = 0;
  LONG width = 0, height = 0;
  int bits = 0;
  if (!ImgIsValid(image) || ImgGetSize(image, &width, &height, &bits) != 0 || bits != 1) return 0;
  if (ImgExpandRows(image) != 0) return 0;
  BYTE* d = nullptr;
  if (ImgGetDib(image, &d) != 0 || !d) return 0;

  const int maxRun = std::max(dpi, 0) / 5 + 1;
  const int rows = static_cast<int>(std::min<LONG>(height / 2, 1024));
  const int stopRow = static_cast<int>(height - height / 8);
  const int firstX = static_cast<int>((width / 4) & ~7L), lastX = static_cast<int>(width - width / 4);
  std::vector<Band> bands;
  std::vector<int> histogram(kMaxSpacing, 0);
  for (int top = static_cast<int>(height / 8); rows > 0 && top + rows <= stopRow; top += rows / 2) {
    bands.clear();
    std::fill(histogram.begin(), histogram.end(), 0);
    int bandsWithStaves = 0;
    for (int x = firstX; x < lastX && static_cast<int>(bands.size()) < kMaxBands; x += kBandStep) {
      std::vector<int> lines = FindLines(d, width, x, top, rows, maxRun);
      for (std::size_t k = 1; k < lines.size(); ++k)
        if (int s = lines[k] - lines[k - 1]; s >= 1 && s < kMaxSpacing) ++histogram[s];
      Band band;
      band.x = x;
      band.staves = FindStaves(lines);
      if (!band.staves.empty()) ++bandsWithStaves;
      bands.push_back(std::move(band));
    }
    if (bandsWithStaves <= 4) {
      if (rows / 2 == 0) break;
      continue;
    }
    if (bWantSpacing && spacing) {
      int bestCount = -1;
      for (int s = 1; s < kMaxSpacing; ++s) {
        int count = histogram[s];
        for (int k = std::max(1, s - 2); k <= std::min(kMaxSpacing - 1, s + 2); ++k) count += histogram[k];
        if (count > bestCount) bestCount = count, *spacing = s;
      }
    }
    return SkewOfStaves(bands);
  }
  return 0;
}

double MeasureStaffSpacing(CImageBitmap& image, BOOL bWantSpacing, int* spacing, int dpi) {
  return MeasureStaffSpacing(image.GetHandle(), bWantSpacing, spacing, dpi);
}

int SuggestedScanResolution(int spacing) {
  if (spacing < 1) return 0;
  return std::clamp(2300 / spacing, kScanMinDpi, kScanMaxDpi);
}

int AdvisedScanResolution(int dpi, int spacing) {
  if (spacing <= 0 || std::abs(spacing - kTargetStaffSpacing) <= 4) return 0;
  return std::clamp(dpi * kTargetStaffSpacing / spacing, kScanMinDpi, kScanMaxDpi);
}
