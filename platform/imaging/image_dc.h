// Where page images and device contexts meet: a DIB section that a memory DC draws into, page images (and any
// packed DIB) drawn into a DC at a zoom through the DC's stretch mode, and a DC's raster taken as a page image.
// The score view draws the scanned page beside the score and Copy renders into an image through these; the page
// display of an image window (ImgDraw) uses them too.
#pragma once

#include <vector>

#include "platform/gdi/dc.h"
#include "platform/imaging/imaging.h"

// A DIB section: a packed DIB (header, palette, plain rows bottom row first) whose pixels a memory DC draws on once
// GetBitmap() is selected into it. As with the framework's DIB sections, the drawing and the rows meet at two
// points: Flush writes what was drawn into the rows (before the rows are read), Reload takes rows written from
// outside into what the DC draws on.
class CDibSection {
 public:
  CDibSection() = default;
  CDibSection(const CDibSection&) = delete;
  CDibSection& operator=(const CDibSection&) = delete;

  // A white section of the size and depth (1, 4, 8 or 24 bits; palette {black, white} or a grey ramp).
  BOOL Create(LONG width, LONG height, int bits);
  // A section with the header and palette of dib (plain or packed 1-bit) and height rows (0: the DIB's own); its
  // rows are zero until written and reloaded.
  BOOL CreateFromHeader(const BYTE* dib, LONG height = 0);
  void Destroy();
  BOOL IsValid() const { return !m_dib.empty(); }

  LONG Width() const;
  LONG Height() const;
  int BitCount() const;
  const BYTE* Dib() const { return m_dib.data(); }
  BYTE* Bits();
  std::size_t BitsSize() const;
  // The bitmap a memory DC selects to draw on the section.
  CBitmap* GetBitmap() { return &m_bitmap; }

  void Flush();
  void Reload();

 private:
  std::vector<BYTE> m_dib;
  CBitmap m_bitmap;
};

namespace platform::imaging {
// The pixels of a packed DIB (plain or packed 1-bit rows) as its palette colours; colour0 and colour1, when not
// -1, replace the colours of the two values of a 1-bit DIB. The DIB must outlive the source.
gdi::PixelSource DibPixels(const BYTE* dib, LONG colour0 = -1, LONG colour1 = -1);
}  // namespace platform::imaging

// Draws the source rectangle of a packed DIB (pixels counted from its top-left) into the DC's logical rectangle,
// through the DC's stretch mode and the raster operation. 0 on success, else the number of errors pushed.
int ImgStretchDIBits(CDC* dc, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc, const BYTE* dib,
                     DWORD rop);
// The same from a page image of any depth and form.
int ImgStretchToDC(HIMAGE image, CDC* dc, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc,
                   DWORD rop);
int ImgBitBltToDC(HIMAGE image, CDC* dc, int x, int y, int w, int h, int xSrc, int ySrc, DWORD rop);
// The DC's raster, or the rectangle of it in device pixels, as a new page image at 96 dots per inch: bits 0 keeps
// the raster's depth (1 or 24), 1 makes a bilevel image (paper where the pixel is at least half bright, packed as
// the layer's 1-bit images are), 8 a grey one, 24 a colour one.
int ImgCreateFromDC(CDC* dc, const RECT* area, int bits, HIMAGE* out);
