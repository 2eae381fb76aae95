/*
 * Turns per-window display settings stored in an image into a scale and a rectangle, used both for
 * drawing and for mapping coordinates. The public calls first resolve the handle through Settings,
 * so a bad handle is reported before a bad argument. The setters store values without drawing;
 * Place computes the geometry afresh for ImgDraw, ImgGetDeviceRect and ImgMapRect, which therefore
 * agree while the settings stay the same. ImgDraw also records the DC's raster size as the window
 * size, so a draw can change what later queries return.
 */
#include "platform/imaging/display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/image_dc.h"
#include "platform/imaging/image_store.h"

using namespace platform::imaging;

// ---- Display settings -------------------------------------------------------------------------------------------

namespace {

// The pointer leads into the image itself, so the settings end with the image and the pointer must
// not outlive it. A bad handle gives null, adds to errors and leaves imgOut unset.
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
  // A window side of 0 gives nothing to fit to, so the zoom branch then serves. An 800 x 600
  // window and a 1700 x 2200 image give the scale min(0.47, 0.27), a 464 x 600 picture and left =
  // (800 - 464) / 2 = 168; origin and zoom play no part.
  if (s.fit && s.windowWidth > 0 && s.windowHeight > 0) {
    double scale = std::min(static_cast<double>(s.windowWidth) / w, static_cast<double>(s.windowHeight) / h);
    LONG dw = std::max<LONG>(1, static_cast<LONG>(std::lround(w * scale)));
    LONG dh = std::max<LONG>(1, static_cast<LONG>(std::lround(h * scale)));
    p.rect.left = (s.windowWidth - dw) / 2;
    p.rect.top = (s.windowHeight - dh) / 2;
    p.rect.right = p.rect.left + dw;
    p.rect.bottom = p.rect.top + dh;
  } else {
    // The product needs 64 bits: a side of 1,000,000 at 6400 percent exceeds 32. Division
    // truncates, so 1701 pixels at 50 percent become 850, and the lower bound keeps 50 pixels at 1
    // percent from vanishing.
    LONG dw = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(w) * s.zoomPercent / 100));
    LONG dh = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(h) * s.zoomPercent / 100));
    p.rect = {s.originX, s.originY, s.originX + dw, s.originY + dh};
  }
  // Taken from the rounded rectangle, not the ideal scale, so that mapped coordinates meet the
  // drawn edges. Sides of at least 1 keep both factors above zero, and ImgMapRect divides by them.
  p.sx = static_cast<double>(p.rect.right - p.rect.left) / w;
  p.sy = static_cast<double>(p.rect.bottom - p.rect.top) / h;
  return p;
}

}  // namespace

int ImgDraw(HIMAGE image, ImgWindow window, CDC* dc) {
  int errors = 0;
  Image* img = nullptr;
  DisplaySettings* s = Settings(image, window, errors, &img);
  if (!s) return errors;
  const platform::gdi::RasterImage* raster = dc ? dc->GetImage() : nullptr;
  if (!raster || raster->IsEmpty()) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  // Stored before Place runs, because fitting reads these two values.
  s->windowWidth = raster->Width();
  s->windowHeight = raster->Height();
  const Placement p = Place(*img, *s);
  const bool average = s->scaleToGrey && (p.sx < 1 || p.sy < 1);
  const int oldMode = dc->SetStretchBltMode(average ? HALFTONE : COLORONCOLOR);
  const BOOL ok =
      dc->StretchFrom(p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top,
                      DibPixels(img->Dib(), s->colour0, s->colour1), 0, 0, img->Width(), img->Height(), SRCCOPY);
  dc->SetStretchBltMode(oldMode);
  return ok ? 0 : IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 1);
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
  // -1 is tested before masking, since -1 & 0xFFFFFF would turn the mark for "keep the palette
  // colour" into white.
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
    // With left = 168 and sx = 464 / 1700, image columns 100 to 101 become 168 + 27 = 195 and 168
    // + 28 = 196. Mapping 195 to 196 back gives 98 to 103, so a round trip can grow the rectangle.
    // Results are not clipped to the image or the window.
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
