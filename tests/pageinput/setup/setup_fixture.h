// Images for the recognition set-up tests: test-painter pages turned into images of the imaging layer.
#pragma once

#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "tests/pageinput/page_painter.h"
#include "tests/tools/page_image.h"

namespace kelvo::testing {

// A 1-bit image (plain rows, a set bit white) of the page at its resolution; 0 when it cannot be made.
inline HIMAGE ImageOfPage(const pages::Page& page) {
  namespace dib = platform::imaging::dib;
  HIMAGE img = 0;
  if (ImgCreate(page.width, page.height, 1, nullptr, &img) != 0 || ImgExpandRows(img) != 0) return 0;
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  for (int y = 0; y < page.height; ++y) {
    BYTE* row = dib::RowFromTop(d, y);
    for (int x = 0; x < page.width; ++x) {
      const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
      if (page.At(x, y))
        row[x >> 3] &= static_cast<BYTE>(~bit);
      else
        row[x >> 3] |= bit;
    }
  }
  ImgResolution r;
  r.xNum = r.yNum = page.dpi;
  r.unit = IMG_RES_INCH;
  ImgSetResolution(img, r);
  return img;
}

// A page image at dpi with three staves of the given line spacing, turned by degrees (down to the right when
// positive), as a scanner would deliver it.
inline HIMAGE StavedPageImage(int spacing, double degrees, int dpi = 300) {
  pages::Page page = pages::MakePage(2000, 2600, dpi);
  for (int k = 0; k < 3; ++k) {
    pages::StaveDrawing s;
    s.left = 200, s.right = 1800;
    s.top = 500 + k * (spacing * 4 + 150);
    s.interline = spacing;
    s.degrees = degrees;
    pages::DrawStave(page, s);
  }
  return ImageOfPage(page);
}

}  // namespace kelvo::testing
