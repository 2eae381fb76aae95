/*
 * Moves pixels between packed DIBs and the rasters that device contexts draw on. Towards a DC,
 * DibPixels wraps a DIB as a per-pixel colour function and the DC's StretchFrom takes its source
 * from it; in the other direction, ImgCreateFromDC reads a raster into a new stored image.
 * CDibSection holds its pixels twice, as DIB rows and as the raster of its bitmap, and neither
 * copy follows the other by itself. Rows changed from outside need Reload before they show, and
 * drawing needs Flush before the rows are read, or the later copy overwrites the newer pixels.
 */
#include "platform/imaging/image_dc.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/image_store.h"

using namespace platform::imaging;

namespace {

COLORREF PaletteColour(const BYTE* d, std::size_t i) {
  // A pixel value can exceed a short palette, such as 12 in a 4-bit DIB with ten entries; it shows
  // as black instead of reading past the table.
  if (i >= dib::PaletteEntries(d)) return 0;
  const BYTE* e = dib::PaletteEntry(d, i);
  return RGB(e[2], e[1], e[0]);
}

// Whether a 1-bit DIB's palette is {black, white}: then the DC draws on a 1-bit raster with its own colour rules.
bool BlackAndWhite(const BYTE* d) {
  return dib::BitCount(d) == 1 && PaletteColour(d, 0) == 0 && PaletteColour(d, 1) == RGB(255, 255, 255);
}

// The palette index nearest to a colour, or the colour's 0xRRGGBB value at 24 bits.
DWORD NearestValue(const BYTE* d, COLORREF c) {
  if (dib::BitCount(d) == 24)
    return static_cast<DWORD>(GetBValue(c)) | static_cast<DWORD>(GetGValue(c)) << 8 |
           static_cast<DWORD>(GetRValue(c)) << 16;
  const std::size_t n = dib::PaletteEntries(d);
  std::size_t best = 0;
  long bestDist = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const BYTE* e = dib::PaletteEntry(d, i);
    const long dr = e[2] - GetRValue(c), dg = e[1] - GetGValue(c), db = e[0] - GetBValue(c);
    const long dist = dr * dr + dg * dg + db * db;
    // The negative start value lets the first entry win at once. The strict comparison keeps the
    // lowest index among equally near entries, and an empty palette yields 0.
    if (bestDist < 0 || dist < bestDist) bestDist = dist, best = i;
  }
  return static_cast<DWORD>(best);
}

// The weights sum to 1000, so white gives exactly 255 and a grey keeps its own value; fractions
// are cut off.
int Luma(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; }

}  // namespace

platform::gdi::PixelSource platform::imaging::DibPixels(const BYTE* d, LONG colour0, LONG colour1) {
  platform::gdi::PixelSource src;
  src.width = dib::Width(d);
  src.height = dib::Height(d);
  const int bits = dib::BitCount(d);
  // The lambda holds the pointer, not the pixels, so changes to the rows show in later reads, and
  // freeing or reallocating the DIB leaves the source dangling.
  src.at = [d, bits, colour0, colour1](int x, int y) -> COLORREF {
    const DWORD v = dib::PixelValue(d, x, y);
    // The pixel value is 0xRRGGBB while a COLORREF keeps red in its low byte, so the bytes must be
    // taken apart and not passed on as they are.
    if (bits == 24) return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
    if (bits == 1) {
      const LONG over = v ? colour1 : colour0;
      if (over != -1) return static_cast<COLORREF>(over) & 0x00FFFFFF;
    }
    return PaletteColour(d, v);
  };
  return src;
}

// ---- CDibSection -------------------------------------------------------------------------------------------------

BOOL CDibSection::Create(LONG width, LONG height, int bits) {
  // Clearing first means that a failed Create leaves an invalid section, not the previous one.
  Destroy();
  int errors = 0;
  const std::size_t entries = bits <= 8 ? (std::size_t{1} << bits) : 0;
  if (!MakeDib(m_dib, width, height, bits, entries, errors)) return Destroy(), FALSE;
  SetGreyPalette(m_dib.data(), entries);
  // White rows: the palette's last entry, all bits set at 24 bits.
  const DWORD white = NearestValue(m_dib.data(), RGB(255, 255, 255));
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) dib::SetPixelValue(m_dib.data(), x, y, white);
  Reload();
  return TRUE;
}

BOOL CDibSection::CreateFromHeader(const BYTE* d, LONG height) {
  Destroy();
  int errors = 0;
  if (!d || dib::CheckHeader(d) != IMG_SUCCESS) return FALSE;
  const std::size_t entries = dib::PaletteEntries(d);
  // MakeDib lays out plain rows whatever form the given DIB has, so just its size, depth, palette
  // and resolution carry over. The entry count is passed on too, which makes room for the palette
  // copied next.
  if (!MakeDib(m_dib, dib::Width(d), height > 0 ? height : dib::Height(d), dib::BitCount(d), entries, errors))
    return Destroy(), FALSE;
  std::memcpy(m_dib.data() + dib::kHeaderSize, d + dib::kHeaderSize, entries * dib::kPaletteEntrySize);
  dib::SetXPelsPerMeter(m_dib.data(), dib::XPelsPerMeter(d));
  dib::SetYPelsPerMeter(m_dib.data(), dib::YPelsPerMeter(d));
  Reload();
  return TRUE;
}

void CDibSection::Destroy() {
  m_dib.clear();
  m_bitmap.DeleteObject();
}

LONG CDibSection::Width() const { return m_dib.empty() ? 0 : dib::Width(m_dib.data()); }
LONG CDibSection::Height() const { return m_dib.empty() ? 0 : dib::Height(m_dib.data()); }
int CDibSection::BitCount() const { return m_dib.empty() ? 0 : dib::BitCount(m_dib.data()); }
BYTE* CDibSection::Bits() { return m_dib.empty() ? nullptr : m_dib.data() + dib::BitsOffset(m_dib.data()); }
std::size_t CDibSection::BitsSize() const { return m_dib.empty() ? 0 : m_dib.size() - dib::BitsOffset(m_dib.data()); }

void CDibSection::Reload() {
  if (m_dib.empty()) return;
  const BYTE* d = m_dib.data();
  const LONG w = Width(), h = Height();
  // A bitmap a DC already has selected keeps its raster object, so the DC sees the new pixels.
  std::shared_ptr<platform::gdi::RasterImage> image = m_bitmap.Image();
  const int rasterBits = BlackAndWhite(d) ? 1 : 24;
  // The raster is replaced when size or depth no longer fits. A 1-bit section whose palette
  // changes from black and white to other colours moves from a 1-bit to a 24-bit raster this way.
  if (!image || image->Width() != w || image->Height() != h || image->BitsPerPixel() != rasterBits) {
    image = std::make_shared<platform::gdi::RasterImage>(w, h, rasterBits);
    m_bitmap.DeleteObject();
    m_bitmap.Attach(image);
  }
  const platform::gdi::PixelSource src = DibPixels(d);
  for (LONG y = 0; y < h; ++y) {
    COLORREF* row = image->Row(y);
    for (LONG x = 0; x < w; ++x) row[x] = src.at(x, y);
  }
}

void CDibSection::Flush() {
  const auto& image = m_bitmap.Image();
  if (m_dib.empty() || !image) return;
  BYTE* d = m_dib.data();
  for (LONG y = 0; y < Height(); ++y) {
    const COLORREF* row = image->Row(y);
    // Each drawn colour becomes the nearest palette entry, so colours outside the palette are lost
    // in the rows, and the raster keeps them until the next Reload. The palette is searched for
    // each pixel, which makes this slow on large 8-bit sections.
    for (LONG x = 0; x < Width(); ++x) dib::SetPixelValue(d, x, y, NearestValue(d, row[x]));
  }
}

// ---- Drawing page images into DCs ------------------------------------------------------------------------------

int ImgStretchDIBits(CDC* dc, int x, int y, int w, int h, int xs, int ys, int ws, int hs, const BYTE* d, DWORD rop) {
  if (!dc || !dc->GetImage()) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  if (!d) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 1);
  if (int e = dib::CheckHeader(d); e != IMG_SUCCESS) return IMG_FAIL(e, 0, 0);
  return dc->StretchFrom(x, y, w, h, DibPixels(d), xs, ys, ws, hs, rop) ? 0 : IMG_FAIL(IMG_ERR_BAD_ARGUMENT, rop, 0);
}

int ImgStretchToDC(HIMAGE image, CDC* dc, int x, int y, int w, int h, int xs, int ys, int ws, int hs, DWORD rop) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  return ImgStretchDIBits(dc, x, y, w, h, xs, ys, ws, hs, img->Dib(), rop);
}

int ImgBitBltToDC(HIMAGE image, CDC* dc, int x, int y, int w, int h, int xs, int ys, DWORD rop) {
  return ImgStretchToDC(image, dc, x, y, w, h, xs, ys, w, h, rop);
}

int ImgCreateFromDC(CDC* dc, const RECT* area, int bits, HIMAGE* out) {
  if (!out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *out = 0;
  const platform::gdi::RasterImage* raster = dc ? dc->GetImage() : nullptr;
  if (!raster || raster->IsEmpty()) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 1);
  if (bits == 0) bits = raster->BitsPerPixel() == 1 ? 1 : 24;
  if (bits != 1 && bits != 8 && bits != 24) return IMG_FAIL(IMG_ERR_BAD_DEPTH, bits, 0);
  CRect r(0, 0, raster->Width(), raster->Height());
  if (area) {
    CRect want(*area);
    want.NormalizeRect();
    // An area reaching outside is trimmed: (-10, -10, 50, 50) gives the 50 x 50 corner at the
    // origin. An area wholly outside is an error, not an empty image.
    if (!r.IntersectRect(r, want)) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, want.Width(), want.Height());
  }
  HIMAGE made = 0;
  if (int e = ImgCreate(r.Width(), r.Height(), bits, nullptr, &made)) return e;
  BYTE* d = nullptr;
  // The pointer stays good through the loop because nothing there changes the row form, which
  // would reallocate the DIB.
  ImgGetDib(made, &d);
  for (LONG y = 0; y < r.Height(); ++y)
    for (LONG x = 0; x < r.Width(); ++x) {
      const COLORREF c = raster->Get(r.left + x, r.top + y);
      // ImgCreate gave the image a black-to-white palette, so 1 is white at 1 bit, and at 8 bits
      // entry i is grey level i, which lets the brightness serve directly as the index.
      const DWORD v = bits == 1   ? (Luma(c) >= 128 ? 1 : 0)
                      : bits == 8 ? static_cast<DWORD>(Luma(c))
                                  : NearestValue(d, c);
      dib::SetPixelValue(d, x, y, v);
    }
  ImgResolution res;
  res.xNum = res.yNum = DPI;
  res.unit = IMG_RES_INCH;
  ImgSetResolution(made, res);
  *out = made;
  return 0;
}
