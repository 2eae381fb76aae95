// Showing images: a minimal raster device context, and how each window shows an image (origin, zoom, fitting,
// colours of 1-bit images, style and mode codes) with the mapping between window and image coordinates.
#pragma once

#include <vector>

#include "platform/imaging/imaging.h"

// A raster device context over a plain DIB of 1, 4, 8 or 24 bits: drawing in logical coordinates (device =
// logical + viewport origin), clipped to the raster. Colours are COLORREFs; on palette rasters each maps to the
// nearest palette entry. It stands in for a memory device context where no graphics layer is linked.
class ImgRasterDC {
 public:
  // A raster of the size and depth, white, palette {black, white} for 1 bit and a grey ramp for 4 and 8 bits.
  bool Create(LONG width, LONG height, int bits);
  // A raster with the header and palette of dib (a plain DIB) but the given height; the rows are zero.
  bool CreateFromDib(const BYTE* dib, LONG height);
  void Destroy() { m_dib.clear(); }
  bool IsValid() const { return !m_dib.empty(); }

  LONG Width() const;
  LONG Height() const;
  int BitCount() const;
  // The whole DIB (header, palette, rows bottom row first) and its rows.
  const BYTE* Dib() const { return m_dib.data(); }
  BYTE* Bits();
  std::size_t BitsSize() const;

  void SetViewportOrg(LONG x, LONG y) {
    m_orgX = x;
    m_orgY = y;
  }
  LONG ViewportOrgX() const { return m_orgX; }
  LONG ViewportOrgY() const { return m_orgY; }

  // The colour set, or IMG_CLR_INVALID (0xFFFFFFFF) outside the raster.
  COLORREF SetPixel(LONG x, LONG y, COLORREF colour);
  COLORREF GetPixel(LONG x, LONG y) const;
  // Fills left..right-1 x top..bottom-1.
  void FillSolidRect(LONG left, LONG top, LONG right, LONG bottom, COLORREF colour);
  void SetPenColour(COLORREF colour) { m_pen = colour; }
  void MoveTo(LONG x, LONG y) {
    m_curX = x;
    m_curY = y;
  }
  // A one-pixel line from the pen position up to, not including, (x, y), as a graphics layer draws it.
  void LineTo(LONG x, LONG y);

  // Device-pixel access without the viewport, for the layer's own drawing.
  void PutDevicePixel(LONG x, LONG y, BYTE red, BYTE green, BYTE blue);

 private:
  DWORD NearestValue(BYTE red, BYTE green, BYTE blue) const;
  std::vector<BYTE> m_dib;
  LONG m_orgX = 0, m_orgY = 0, m_curX = 0, m_curY = 0;
  COLORREF m_pen = 0;
};

constexpr COLORREF IMG_CLR_INVALID = 0xFFFFFFFF;

// A rectangle in window or image pixels; right and bottom exclusive.
struct ImgDeviceRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// Display option codes of ImgSetDisplayOption.
constexpr int IMG_DISPLAY_FIT = 8;             // value 0: scale the image to fit the window; other: zoom applies
constexpr int IMG_DISPLAY_SCALE_TO_GREY = 16;  // value non-zero: average pixels when the image is reduced
// Directions of ImgMapRect.
constexpr int IMG_MAP_IMAGE_TO_WINDOW = 1;
constexpr int IMG_MAP_WINDOW_TO_IMAGE = 2;

// Draws the image into the raster as the window shows it; the raster is the window's client area.
int ImgDraw(HIMAGE image, ImgWindow window, ImgRasterDC* dc);
// The window's client size, for fitting before the first draw.
int ImgSetDisplayWindowSize(HIMAGE image, ImgWindow window, LONG width, LONG height);
// Where the image stands in the window.
int ImgGetDeviceRect(HIMAGE image, ImgWindow window, ImgDeviceRect* rect);
// Window position of the image's top-left pixel.
int ImgSetDisplayOrigin(HIMAGE image, ImgWindow window, LONG x, LONG y);
// Scale percent / 100 in both directions (1..6400).
int ImgSetDisplayZoom(HIMAGE image, ImgWindow window, int percent);
int ImgSetDisplayOption(HIMAGE image, ImgWindow window, int option, int value);
// A style code and a mode attribute that the window's owner keeps with the image.
int ImgSetDisplayStyle(HIMAGE image, ImgWindow window, int code);
int ImgSetDisplayMode(HIMAGE image, ImgWindow window, int attribute, int value);
int ImgGetDisplayStyle(HIMAGE image, ImgWindow window, int* code, int* attribute, int* value = nullptr);
// Colours shown for pixel values 0 and 1 of a 1-bit image; -1 leaves that value's palette colour.
int ImgSetDisplayColours(HIMAGE image, ImgWindow window, LONG colour0, LONG colour1, int flag);
// Converts a rectangle between window and image coordinates (IMG_MAP_*), rounding outward.
int ImgMapRect(HIMAGE image, ImgWindow window, ImgDeviceRect* rect, int direction);
