// Threshold, rotation, deskew, inversion, paste and crop. Each works on the image in place; a 1-bit image keeps
// the form (packed or plain) it had.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/image_store.h"

namespace platform::imaging {
namespace {

// Image operations behind public handle-based calls, which return the number of errors pushed, 0
// on success. Each call looks up its handles and checks its arguments before it touches pixels.
// Thresholding, rotation and cropping fill a second bitmap in plain rows and swap it in only once
// complete, so a failed allocation loses no pixels; inversion and pasting write into the existing
// bitmap. Deskewing only measures an angle and leaves the turning to the same helper that rotation
// uses.
constexpr double kPi = 3.14159265358979323846;

// Integer luminance with weights in thousandths; adding 500 rounds to nearest. Entry bytes run
// blue, green, red, so pure red gives (76245 + 500) / 1000 = 76.
int EntryLuma(const BYTE* d, std::size_t i) {
  const BYTE* e = dib::PaletteEntry(d, i);
  return (e[2] * 299 + e[1] * 587 + e[0] * 114 + 500) / 1000;
}

// The value that shows white (the lightest palette entry), used for pixels a rotation uncovers.
DWORD WhiteValue(const BYTE* d) {
  if (dib::BitCount(d) == 24) return 0xFFFFFF;
  std::size_t best = 0, n = dib::PaletteEntries(d);
  // Strictly greater, so equal entries resolve to the lowest index, and an empty palette gives 0.
  for (std::size_t i = 1; i < n; ++i)
    if (EntryLuma(d, i) > EntryLuma(d, best)) best = i;
  return static_cast<DWORD>(best);
}

// A new DIB like d (depth, palette, resolution) but of another size, plain form.
bool MakeLike(std::vector<BYTE>& out, const BYTE* d, LONG width, LONG height, int& errors) {
  std::size_t entries = dib::PaletteEntries(d);
  if (!MakeDib(out, width, height, dib::BitCount(d), entries, errors)) return false;
  // The new DIB was made with the same entry count, so the source palette fits exactly in front of
  // the rows.
  std::memcpy(out.data() + dib::kHeaderSize, d + dib::kHeaderSize, entries * dib::kPaletteEntrySize);
  dib::SetXPelsPerMeter(out.data(), dib::XPelsPerMeter(d));
  dib::SetYPelsPerMeter(out.data(), dib::YPelsPerMeter(d));
  return true;
}

// Replaces the image's DIB, keeping the packed form when the image had it.
void Replace(Image& img, std::vector<BYTE>& plain) {
  // Must be read before the swap: afterwards the header is that of the new plain DIB and the old
  // form is lost.
  bool packed = img.Packed();
  img.dib.swap(plain);
  if (packed) ToPacked(img);
}

// Returns 0, or the error count with the image back in its former form. Expects a finite angle.
int RotateImage(Image& img, double degrees, int flags, int& errors) {
  const bool packed = img.Packed();
  ToPlain(img);
  // Taken after ToPlain, since the conversion may replace the buffer.
  const BYTE* d = img.Dib();
  const LONG w = img.Width(), h = img.Height();
  const double rad = degrees * kPi / 180.0, c = std::cos(rad), s = std::sin(rad);
  LONG nw = w, nh = h;
  if (flags & IMG_ROTATE_RESIZE) {
    // Bounding box of the turned image. The small subtraction absorbs rounding: at 90 degrees a
    // 100 x 50 image has a cosine near 6e-17, and without it the width would come out as 51
    // instead of 50.
    nw = static_cast<LONG>(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-9));
    nh = static_cast<LONG>(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-9));
  }
  std::vector<BYTE> out;
  if (!MakeLike(out, d, std::max<LONG>(nw, 1), std::max<LONG>(nh, 1), errors)) {
    if (packed) ToPacked(img);
    return errors;
  }
  const DWORD white = WhiteValue(d);
  // Centres lie between the first and last pixel index, so a width of 5 gives 2.0 and a width of 4
  // gives 1.5.
  const double scx = (w - 1) / 2.0, scy = (h - 1) / 2.0, dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
  BYTE* o = out.data();
  for (LONG y = 0; y < nh; ++y) {
    // Inverse mapping: the source of each target pixel, turned back by the angle.
    double dy = y - dcy;
    for (LONG x = 0; x < nw; ++x) {
      double dx = x - dcx;
      double sx = c * dx + s * dy + scx, sy = -s * dx + c * dy + scy;
      // Nearest source pixel. floor matters left of and above the image: -0.9 becomes -1 and
      // counts as uncovered, where a bare cast would give 0 and smear the edge.
      LONG ix = static_cast<LONG>(std::floor(sx + 0.5)), iy = static_cast<LONG>(std::floor(sy + 0.5));
      dib::SetPixelValue(o, x, y, ix >= 0 && iy >= 0 && ix < w && iy < h ? dib::PixelValue(d, ix, iy) : white);
    }
  }
  img.dib.swap(out);
  if (packed) ToPacked(img);
  return 0;
}

}  // namespace
}  // namespace platform::imaging

using namespace platform::imaging;

int ImgThreshold(HIMAGE image, int mode, int level, int reserved1, int reserved2, int reserved3) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (mode != 1 || level < 0 || level > 255 || reserved1 || reserved2 || reserved3)
    return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, mode, level);
  if (img->Bits() == 1) return 0;
  const BYTE* d = img->Dib();
  const LONG w = img->Width(), h = img->Height();
  std::vector<BYTE> out;
  if (!MakeDib(out, w, h, 1, 2, errors)) return errors;
  // Index 0 is black and rows start zero-filled, so the loop below only has to set the white
  // pixels.
  SetPaletteColour(out.data(), 0, 0, 0, 0);
  SetPaletteColour(out.data(), 1, 255, 255, 255);
  dib::SetXPelsPerMeter(out.data(), dib::XPelsPerMeter(d));
  dib::SetYPelsPerMeter(out.data(), dib::YPelsPerMeter(d));
  // Palette images decide once per entry.
  std::vector<BYTE> entryWhite(dib::PaletteEntries(d));
  for (std::size_t i = 0; i < entryWhite.size(); ++i) entryWhite[i] = ImgThresholdIsWhite(EntryLuma(d, i), level);
  for (LONG y = 0; y < h; ++y) {
    BYTE* row = dib::RowFromTop(out.data(), y);
    for (LONG x = 0; x < w; ++x) {
      bool white = img->Bits() == 24 ? ImgThresholdIsWhite(PixelLuminance(d, x, y), level)
                                     : entryWhite[dib::PixelValue(d, x, y)] != 0;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (white) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
    }
  }
  img->dib.swap(out);
  ToPacked(*img);
  return 0;
}

int ImgRotate(HIMAGE image, double degrees, int flags) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (!std::isfinite(degrees) || (flags & ~IMG_ROTATE_RESIZE)) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, flags, 0);
  // Whole turns drop out and the sign stays: 370 becomes 10, -450 becomes -90. An exact multiple
  // of 360 returns without resampling.
  degrees = std::fmod(degrees, 360.0);
  if (degrees == 0) return 0;
  return RotateImage(*img, degrees, flags, errors);
}

int ImgDeskew(HIMAGE image, double* angle) {
  int errors = 0;
  // Cleared first, so every early return reports that no rotation was applied.
  if (angle) *angle = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (img->Bits() != 1) return IMG_FAIL(IMG_ERR_BAD_DEPTH, img->Bits(), 1);
  const BYTE* d = img->Dib();
  const LONG w = img->Width(), h = img->Height();
  const DWORD black = WhiteValue(d) ? 0 : 1;
  // Black pixels, thinned to about 200,000 so that large pages stay quick.
  std::vector<std::pair<LONG, LONG>> points;
  std::size_t blackCount = 0;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) blackCount += dib::PixelValue(d, x, y) == black;
  if (blackCount == 0) return 0;
  // Integer division: 1,000,000 black pixels give step 5 and 200,000 points, while 399,999 still
  // give step 1 and are all kept.
  std::size_t step = std::max<std::size_t>(1, blackCount / 200000), k = 0;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      if (dib::PixelValue(d, x, y) == black && k++ % step == 0) points.emplace_back(x, y);
  // Lines of pixels at a skew a fall into few rows of y - x tan(a): the sum of squared row counts is largest there.
  const LONG margin = w + 2;
  // Sheared rows can fall above or below the image. The margin exceeds the width, which covers any
  // slope under 45 degrees, far beyond the angles tried.
  std::vector<std::size_t> bins(static_cast<std::size_t>(h + 2 * margin));
  // Squaring rewards concentration: 100 pixels in one row score 10,000, but 50 in each of two rows
  // only 5,000.
  auto score = [&](double deg) {
    std::fill(bins.begin(), bins.end(), 0);
    double t = std::tan(deg * kPi / 180.0);
    for (auto [x, y] : points) {
      LONG b = static_cast<LONG>(std::lround(y - x * t)) + margin;
      if (b >= 0 && b < static_cast<LONG>(bins.size())) ++bins[static_cast<std::size_t>(b)];
    }
    double sum = 0;
    for (std::size_t v : bins) sum += static_cast<double>(v) * v;
    return sum;
  };
  constexpr double kMaxSkew = 5.0, kCoarse = 0.5, kFine = 0.05;
  double best = 0, bestScore = score(0);
  const double flatScore = bestScore;
  // Coarse pass over the whole range. The small tolerance keeps the end angle in despite
  // accumulated rounding, and the strict comparison favours no skew on a tie.
  for (double a = -kMaxSkew; a <= kMaxSkew + 1e-9; a += kCoarse) {
    double sc = score(a);
    if (sc > bestScore) bestScore = sc, best = a;
  }
  double centre = best;
  // Refines around the coarse winner, whose value is saved because best changes inside the loop.
  // From a winner of 5 this can reach 5.5.
  for (double a = centre - kCoarse; a <= centre + kCoarse + 1e-9; a += kFine) {
    double sc = score(a);
    if (sc > bestScore) bestScore = sc, best = a;
  }
  // A page whose profile sharpens by less than 2 % has no lines to straighten.
  if (std::fabs(best) < kFine / 2 || bestScore < flatScore * 1.02) return 0;
  // Turns against the skew: lines falling 2 degrees to the right need -2, since positive is
  // clockwise.
  double rotation = -std::atan(std::tan(best * kPi / 180.0)) * 180.0 / kPi;
  if (int e = RotateImage(*img, rotation, 0, errors)) return e;
  if (angle) *angle = rotation;
  return 0;
}

int ImgInvert(HIMAGE image, int region, int mode) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (region != 0 || mode != 1) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, region, mode);
  BYTE* d = img->Dib();
  // Inversion starts at the rows, leaving header and palette as they are.
  std::size_t off = dib::BitsOffset(d);
  if (img->Bits() == 1 || img->Bits() == 24) {
    // Padding bits flip too; they carry no pixels.
    for (std::size_t i = off; i < img->dib.size(); ++i) img->dib[i] = static_cast<BYTE>(~img->dib[i]);
    if (img->Packed()) {
      Image& im = *img;
      ToPlain(im);
      ToPacked(im);
    }
  } else {
    // Palette images invert their colours.
    for (std::size_t i = 0; i < dib::PaletteEntries(d); ++i) {
      BYTE* e = dib::PaletteEntry(d, i);
      e[0] = static_cast<BYTE>(255 - e[0]);
      e[1] = static_cast<BYTE>(255 - e[1]);
      e[2] = static_cast<BYTE>(255 - e[2]);
    }
  }
  return 0;
}

int ImgPaste(HIMAGE dstHandle, HIMAGE srcHandle, LONG x0, LONG y0, int op) {
  int errors = 0;
  Image* dst = ImageOrFail(dstHandle, errors);
  // Both handles are looked up before returning, so two bad ones give a count of 2.
  Image* src = ImageOrFail(srcHandle, errors);
  if (!dst || !src) return errors;
  if (op < IMG_PASTE_COPY || op > IMG_PASTE_XOR) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, op, 0);
  if (dst->Bits() != src->Bits()) return IMG_FAIL(IMG_ERR_BAD_DEPTH, src->Bits(), dst->Bits());
  const BYTE* s = src->Dib();
  BYTE* d = dst->Dib();
  // Two 1-bit images whose palettes run opposite ways swap the source's values so that colours are kept.
  DWORD flip = 0;
  if (dst->Bits() == 1 && (WhiteValue(s) != WhiteValue(d))) flip = 1;
  // Clips to the overlap. With x0 = -3 and a source 10 wide, columns 0 to 6 are written from
  // source columns 3 to 9. The far edges are summed in 64 bits to avoid overflow; no overlap means
  // nothing is drawn and 0 is returned.
  const LONG xa = std::max<LONG>(0, x0), ya = std::max<LONG>(0, y0);
  const LONG xb = static_cast<LONG>(std::min<long long>(dst->Width(), static_cast<long long>(x0) + src->Width()));
  const LONG yb = static_cast<LONG>(std::min<long long>(dst->Height(), static_cast<long long>(y0) + src->Height()));
  for (LONG y = ya; y < yb; ++y)
    for (LONG x = xa; x < xb; ++x) {
      // The operators combine raw pixel values, that is, palette indices in palette images, after
      // any 1-bit swap.
      DWORD v = dib::PixelValue(s, x - x0, y - y0) ^ flip, old = dib::PixelValue(d, x, y);
      switch (op) {
        case IMG_PASTE_AND:
          v &= old;
          break;
        case IMG_PASTE_OR:
          v |= old;
          break;
        case IMG_PASTE_XOR:
          v ^= old;
          break;
        default:
          break;
      }
      dib::SetPixelValue(d, x, y, v);
    }
  return 0;
}

int ImgCrop(HIMAGE image, const ImgRect& rect) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  // Corners are clamped in 64 bits: x = -5 with width 20 keeps columns 0 to 14. A rectangle wholly
  // outside fails instead of producing an empty image.
  const long long x0 = std::max<long long>(0, rect.x), y0 = std::max<long long>(0, rect.y);
  const long long x1 = std::min<long long>(img->Width(), static_cast<long long>(rect.x) + rect.width);
  const long long y1 = std::min<long long>(img->Height(), static_cast<long long>(rect.y) + rect.height);
  if (rect.width <= 0 || rect.height <= 0 || x1 <= x0 || y1 <= y0)
    return IMG_FAIL(IMG_ERR_BAD_RECT, rect.width, rect.height);
  std::vector<BYTE> out;
  const BYTE* d = img->Dib();
  if (!MakeLike(out, d, static_cast<LONG>(x1 - x0), static_cast<LONG>(y1 - y0), errors)) return errors;
  for (LONG y = 0; y < y1 - y0; ++y)
    for (LONG x = 0; x < x1 - x0; ++x)
      dib::SetPixelValue(out.data(), x, y, dib::PixelValue(d, static_cast<LONG>(x0 + x), static_cast<LONG>(y0 + y)));
  // Only now does the image change; the copy loop was still reading the old bitmap.
  Replace(*img, out);
  return 0;
}
