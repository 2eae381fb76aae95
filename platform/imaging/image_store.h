// Inside the imaging layer: the image objects behind the handles, the error macro and the helpers that every
// codec and operation shares. Not for use outside platform/imaging.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"

// Pushes one error with this file and line; evaluates to 1.
#define IMG_FAIL(code, v1, v2) \
  ImgPushError(__FILE_NAME__, __LINE__, (code), static_cast<long>(v1), static_cast<long>(v2))

namespace platform::imaging {

// How one window shows one image.
struct DisplaySettings {
  LONG originX = 0, originY = 0;  // window position of the image's top-left
  int zoomPercent = 100;
  bool fit = false;                      // display option 8 with value 0: scale to the window
  bool scaleToGrey = false;              // display option 16: average pixels when reducing
  int style = 0;                         // display style code, kept for the caller
  int modeAttribute = 0, modeValue = 0;  // display mode attribute and its value, kept for the caller
  LONG colour0 = -1, colour1 = -1;       // colours shown for the two values of a 1-bit image; -1 = palette
  int colourFlag = 0;
  int windowWidth = 0, windowHeight = 0;  // client size seen by the last draw
};

struct Image {
  std::vector<BYTE> dib;
  ImgResolution res;
  std::map<ImgWindow, DisplaySettings> display;

  BYTE* Dib() { return dib.data(); }
  const BYTE* Dib() const { return dib.data(); }
  LONG Width() const { return dib::Width(Dib()); }
  LONG Height() const { return dib::Height(Dib()); }
  int Bits() const { return dib::BitCount(Dib()); }
  bool Packed() const { return dib::Compression(Dib()) == dib::kCompressionPacked1; }
};

// The image of a handle, or null (no error pushed).
Image* FindImage(HIMAGE h);
// The image of a handle; pushes IMG_ERR_BAD_HANDLE and gives null for an unknown one.
Image* ImageOrFail(HIMAGE h, int& errors);
HIMAGE AddImage(std::unique_ptr<Image> image);

// Makes a blank DIB of the size and depth in plain form (palette entries given, zero-filled rows). Checks the size
// against MaxImageBytes and overflow; pushes the error and returns false on failure.
bool MakeDib(std::vector<BYTE>& out, LONG width, LONG height, int bits, std::size_t paletteEntries, int& errors);
// Fills a palette with a grey ramp over its entries.
void SetGreyPalette(BYTE* dibBytes, std::size_t entries);
void SetPaletteColour(BYTE* dibBytes, std::size_t index, BYTE red, BYTE green, BYTE blue);

// Converts between the two 1-bit forms in place (no effect on other depths or when already in that form).
void ToPlain(Image& image);
void ToPacked(Image& image);

// Sets a 1-bit DIB's palette to {black, white}, inverting the pixels when it was the other way round, so that a
// set bit is white. Plain or packed form.
void NormalizeBilevel(std::vector<BYTE>& dibBytes);

// Writes the ratio into the header as pixels per metre.
void ApplyResolutionToHeader(Image& image);
// The resolution of dots-per-inch values.
ImgResolution InchResolution(double xDpi, double yDpi);
// Dots per inch of a ratio in a unit; 0 for IMG_RES_NONE.
double RatioToDpi(LONG num, LONG den, int unit);

// Luminance 0..255 of a pixel (plain or packed rows).
int PixelLuminance(const BYTE* dibBytes, LONG x, LONG y);

}  // namespace platform::imaging
