#include "platform/imaging/display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/image_store.h"

using namespace platform::imaging;

// ---- ImgRasterDC ----------------------------------------------------------------------------------------------

bool ImgRasterDC::Create(LONG width, LONG height, int bits) {
  int errors = 0;
  m_orgX = m_orgY = 0;
  std::size_t entries = bits <= 8 ? (std::size_t{1} << bits) : 0;
  if (!MakeDib(m_dib, width, height, bits, entries, errors)) {
    m_dib.clear();
    return false;
  }
  SetGreyPalette(m_dib.data(), entries);
  FillSolidRect(-m_orgX, -m_orgY, width - m_orgX, height - m_orgY, RGB(255, 255, 255));
  return true;
}

bool ImgRasterDC::CreateFromDib(const BYTE* d, LONG height) {
  int errors = 0;
  if (!d || dib::CheckHeader(d) != IMG_SUCCESS || dib::Compression(d) != dib::kCompressionNone) return false;
  std::size_t entries = dib::PaletteEntries(d);
  if (!MakeDib(m_dib, dib::Width(d), height, dib::BitCount(d), entries, errors)) {
    m_dib.clear();
    return false;
  }
  std::memcpy(m_dib.data() + dib::kHeaderSize, d + dib::kHeaderSize, entries * dib::kPaletteEntrySize);
  return true;
}

LONG ImgRasterDC::Width() const { return m_dib.empty() ? 0 : dib::Width(m_dib.data()); }
LONG ImgRasterDC::Height() const { return m_dib.empty() ? 0 : dib::Height(m_dib.data()); }
int ImgRasterDC::BitCount() const { return m_dib.empty() ? 0 : dib::BitCount(m_dib.data()); }
BYTE* ImgRasterDC::Bits() { return m_dib.empty() ? nullptr : m_dib.data() + dib::BitsOffset(m_dib.data()); }
std::size_t ImgRasterDC::BitsSize() const { return m_dib.empty() ? 0 : m_dib.size() - dib::BitsOffset(m_dib.data()); }

DWORD ImgRasterDC::NearestValue(BYTE r, BYTE g, BYTE b) const {
  const BYTE* d = m_dib.data();
  if (dib::BitCount(d) == 24) return b | (g << 8) | (static_cast<DWORD>(r) << 16);
  std::size_t n = dib::PaletteEntries(d), best = 0;
  long bestDist = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const BYTE* e = dib::PaletteEntry(d, i);
    long dist = (e[2] - r) * (e[2] - r) + (e[1] - g) * (e[1] - g) + (e[0] - b) * (e[0] - b);
    if (bestDist < 0 || dist < bestDist) bestDist = dist, best = i;
  }
  return static_cast<DWORD>(best);
}

void ImgRasterDC::PutDevicePixel(LONG x, LONG y, BYTE r, BYTE g, BYTE b) {
  if (m_dib.empty() || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  const DWORD v =
      BitCount() == 24 ? static_cast<DWORD>(b) | g << 8 | static_cast<DWORD>(r) << 16 : NearestValue(r, g, b);
  dib::SetPixelValue(m_dib.data(), x, y, v);
}

COLORREF ImgRasterDC::SetPixel(LONG x, LONG y, COLORREF c) {
  LONG dx = x + m_orgX, dy = y + m_orgY;
  if (m_dib.empty() || dx < 0 || dy < 0 || dx >= Width() || dy >= Height()) return IMG_CLR_INVALID;
  PutDevicePixel(dx, dy, static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16));
  return GetPixel(x, y);
}

COLORREF ImgRasterDC::GetPixel(LONG x, LONG y) const {
  LONG dx = x + m_orgX, dy = y + m_orgY;
  if (m_dib.empty() || dx < 0 || dy < 0 || dx >= Width() || dy >= Height()) return IMG_CLR_INVALID;
  const BYTE* d = m_dib.data();
  const DWORD v = dib::PixelValue(d, dx, dy);
  if (BitCount() == 24) return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
  const BYTE* e = dib::PaletteEntry(d, v);
  return RGB(e[2], e[1], e[0]);
}

void ImgRasterDC::FillSolidRect(LONG left, LONG top, LONG right, LONG bottom, COLORREF c) {
  LONG x0 = std::max<LONG>(left + m_orgX, 0), x1 = std::min<LONG>(right + m_orgX, Width());
  LONG y0 = std::max<LONG>(top + m_orgY, 0), y1 = std::min<LONG>(bottom + m_orgY, Height());
  for (LONG y = y0; y < y1; ++y)
    for (LONG x = x0; x < x1; ++x)
      PutDevicePixel(x, y, static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16));
}

void ImgRasterDC::LineTo(LONG x, LONG y) {
  // Bresenham; the end point is not drawn.
  LONG x0 = m_curX, y0 = m_curY;
  LONG dx = std::abs(x - x0), dy = -std::abs(y - y0), sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  LONG err = dx + dy;
  while (x0 != x || y0 != y) {
    SetPixel(x0, y0, m_pen);
    LONG e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  m_curX = x;
  m_curY = y;
}

// ---- Display settings -------------------------------------------------------------------------------------------

namespace {

DisplaySettings* Settings(HIMAGE image, ImgWindow window, int& errors, Image** imgOut = nullptr) {
  Image* img = ImageOrFail(image, errors);
  if (!img) return nullptr;
  if (imgOut) *imgOut = img;
  return &img->display[window];
}

// Scale and offset of the image in the window.
struct Placement {
  double sx, sy;
  ImgDeviceRect rect;
};

Placement Place(const Image& img, const DisplaySettings& s) {
  Placement p{};
  LONG w = img.Width(), h = img.Height();
  if (s.fit && s.windowWidth > 0 && s.windowHeight > 0) {
    double scale = std::min(static_cast<double>(s.windowWidth) / w, static_cast<double>(s.windowHeight) / h);
    LONG dw = std::max<LONG>(1, static_cast<LONG>(std::lround(w * scale)));
    LONG dh = std::max<LONG>(1, static_cast<LONG>(std::lround(h * scale)));
    p.rect.left = (s.windowWidth - dw) / 2;
    p.rect.top = (s.windowHeight - dh) / 2;
    p.rect.right = p.rect.left + dw;
    p.rect.bottom = p.rect.top + dh;
  } else {
    LONG dw = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(w) * s.zoomPercent / 100));
    LONG dh = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(h) * s.zoomPercent / 100));
    p.rect = {s.originX, s.originY, s.originX + dw, s.originY + dh};
  }
  p.sx = static_cast<double>(p.rect.right - p.rect.left) / w;
  p.sy = static_cast<double>(p.rect.bottom - p.rect.top) / h;
  return p;
}

void PixelColour(const BYTE* d, const DisplaySettings& s, LONG x, LONG y, int& r, int& g, int& b) {
  const BYTE* row = dib::RowFromTop(d, y);
  std::size_t i;
  switch (dib::BitCount(d)) {
    case 1: {
      i = (row[x >> 3] >> (7 - (x & 7))) & 1;
      LONG over = i ? s.colour1 : s.colour0;
      if (over != -1) {
        r = over & 0xFF;
        g = (over >> 8) & 0xFF;
        b = (over >> 16) & 0xFF;
        return;
      }
      break;
    }
    case 4:
      i = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
      break;
    case 8:
      i = row[x];
      break;
    default:
      b = row[3 * x];
      g = row[3 * x + 1];
      r = row[3 * x + 2];
      return;
  }
  if (i >= dib::PaletteEntries(d)) {
    r = g = b = 0;
    return;
  }
  const BYTE* e = dib::PaletteEntry(d, i);
  b = e[0];
  g = e[1];
  r = e[2];
}

}  // namespace

int ImgDraw(HIMAGE image, ImgWindow window, ImgRasterDC* dc) {
  int errors = 0;
  Image* img = nullptr;
  DisplaySettings* s = Settings(image, window, errors, &img);
  if (!s) return errors;
  if (!dc || !dc->IsValid()) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  s->windowWidth = dc->Width();
  s->windowHeight = dc->Height();
  Placement p = Place(*img, *s);
  const BYTE* d = img->Dib();
  const LONG w = img->Width(), h = img->Height();
  const bool average = s->scaleToGrey && (p.sx < 1 || p.sy < 1);
  LONG x0 = std::max<LONG>(p.rect.left, 0), x1 = std::min<LONG>(p.rect.right, dc->Width());
  LONG y0 = std::max<LONG>(p.rect.top, 0), y1 = std::min<LONG>(p.rect.bottom, dc->Height());
  for (LONG dy = y0; dy < y1; ++dy) {
    LONG iy0 = std::min<LONG>(h - 1, static_cast<LONG>((dy - p.rect.top) / p.sy));
    LONG iy1 = std::clamp<LONG>(static_cast<LONG>((dy + 1 - p.rect.top) / p.sy), iy0 + 1, h);
    for (LONG dx = x0; dx < x1; ++dx) {
      LONG ix0 = std::min<LONG>(w - 1, static_cast<LONG>((dx - p.rect.left) / p.sx));
      int r, g, b;
      if (!average) {
        PixelColour(d, *s, ix0, iy0, r, g, b);
      } else {
        // The mean colour of the image pixels under this window pixel.
        LONG ix1 = std::clamp<LONG>(static_cast<LONG>((dx + 1 - p.rect.left) / p.sx), ix0 + 1, w);
        long sr = 0, sg = 0, sb = 0, n = 0;
        for (LONG iy = iy0; iy < iy1; ++iy)
          for (LONG ix = ix0; ix < ix1; ++ix, ++n) {
            PixelColour(d, *s, ix, iy, r, g, b);
            sr += r, sg += g, sb += b;
          }
        r = static_cast<int>(sr / n), g = static_cast<int>(sg / n), b = static_cast<int>(sb / n);
      }
      dc->PutDevicePixel(dx, dy, static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
    }
  }
  return 0;
}

int ImgSetDisplayWindowSize(HIMAGE image, ImgWindow window, LONG width, LONG height) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  if (width < 0 || height < 0) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, width, height);
  s->windowWidth = width;
  s->windowHeight = height;
  return 0;
}

int ImgGetDeviceRect(HIMAGE image, ImgWindow window, ImgDeviceRect* rect) {
  int errors = 0;
  Image* img = nullptr;
  DisplaySettings* s = Settings(image, window, errors, &img);
  if (!s) return errors;
  if (!rect) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *rect = Place(*img, *s).rect;
  return 0;
}

int ImgSetDisplayOrigin(HIMAGE image, ImgWindow window, LONG x, LONG y) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  s->originX = x;
  s->originY = y;
  return 0;
}

int ImgSetDisplayZoom(HIMAGE image, ImgWindow window, int percent) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  if (percent < 1 || percent > 6400) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, percent, 6400);
  s->zoomPercent = percent;
  return 0;
}

int ImgSetDisplayOption(HIMAGE image, ImgWindow window, int option, int value) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  if (option == IMG_DISPLAY_FIT)
    s->fit = value == 0;
  else if (option == IMG_DISPLAY_SCALE_TO_GREY)
    s->scaleToGrey = value != 0;
  else
    return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, option, value);
  return 0;
}

int ImgSetDisplayStyle(HIMAGE image, ImgWindow window, int code) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  s->style = code;
  return 0;
}

int ImgSetDisplayMode(HIMAGE image, ImgWindow window, int attribute, int value) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  s->modeAttribute = attribute;
  s->modeValue = value;
  return 0;
}

int ImgGetDisplayStyle(HIMAGE image, ImgWindow window, int* code, int* attribute, int* value) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  if (code) *code = s->style;
  if (attribute) *attribute = s->modeAttribute;
  if (value) *value = s->modeValue;
  return 0;
}

int ImgSetDisplayColours(HIMAGE image, ImgWindow window, LONG colour0, LONG colour1, int flag) {
  int errors = 0;
  DisplaySettings* s = Settings(image, window, errors);
  if (!s) return errors;
  s->colour0 = colour0 == -1 ? -1 : static_cast<LONG>(colour0 & 0xFFFFFF);
  s->colour1 = colour1 == -1 ? -1 : static_cast<LONG>(colour1 & 0xFFFFFF);
  s->colourFlag = flag;
  return 0;
}

int ImgMapRect(HIMAGE image, ImgWindow window, ImgDeviceRect* rect, int direction) {
  int errors = 0;
  Image* img = nullptr;
  DisplaySettings* s = Settings(image, window, errors, &img);
  if (!s) return errors;
  if (!rect || (direction != IMG_MAP_IMAGE_TO_WINDOW && direction != IMG_MAP_WINDOW_TO_IMAGE))
    return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, direction, 0);
  Placement p = Place(*img, *s);
  ImgDeviceRect r = *rect;
  if (direction == IMG_MAP_IMAGE_TO_WINDOW) {
    rect->left = p.rect.left + static_cast<LONG>(std::floor(r.left * p.sx));
    rect->top = p.rect.top + static_cast<LONG>(std::floor(r.top * p.sy));
    rect->right = p.rect.left + static_cast<LONG>(std::ceil(r.right * p.sx));
    rect->bottom = p.rect.top + static_cast<LONG>(std::ceil(r.bottom * p.sy));
  } else {
    rect->left = static_cast<LONG>(std::floor((r.left - p.rect.left) / p.sx));
    rect->top = static_cast<LONG>(std::floor((r.top - p.rect.top) / p.sy));
    rect->right = static_cast<LONG>(std::ceil((r.right - p.rect.left) / p.sx));
    rect->bottom = static_cast<LONG>(std::ceil((r.bottom - p.rect.top) / p.sy));
  }
  return 0;
}
