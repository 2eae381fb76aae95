// The imaging layer: image objects behind numeric handles, image files (TIFF, BMP, PCX, DCX), the packed 1-bit
// form, resolution, processing, display into a raster device context, a clipboard slot, scanning through SANE,
// and one error stack.
//
// Every call that can fail returns the number of entries it pushed on the error stack: 0 means success and that
// the out values are usable. Callers read the entries with ImgGetError and clear the stack with ImgClearErrors.
// Images are held as packed device-independent bitmaps (dib.h): the pointer ImgGetDib hands out stays valid while
// the image lives and is not changed by another call of this layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

class CFile;

// An image; 0 is none. Handles are numbers so that a deleted or made-up handle is refused, never followed.
using HIMAGE = std::uint32_t;
// The window an image is displayed in: any stable address the caller uses to name it.
using ImgWindow = const void*;

// ---- Error codes -------------------------------------------------------------------------------------------------
// Two codes keep fixed values because callers test them: a cancelled acquisition and an interrupted operation.
enum ImgErrorCode : int {
  IMG_SUCCESS = 0,
  IMG_ERR_FAILURE = -1,
  IMG_ERR_NOT_DONE = -100,
  IMG_ERR_NOT_IMPLEMENTED = -200,
  IMG_ERR_COMPRESSION = -400,
  IMG_ERR_NO_MEMORY = -1000,
  IMG_ERR_BAD_HANDLE = -1001,
  IMG_ERR_BAD_ARGUMENT = -1002,
  IMG_ERR_TOO_LARGE = -1003,
  IMG_ERR_BAD_DEPTH = -1004,
  IMG_ERR_BAD_RECT = -1007,
  IMG_ERR_FILE_OPEN = -1100,
  IMG_ERR_FILE_READ = -1101,
  IMG_ERR_FILE_WRITE = -1102,
  IMG_ERR_UNKNOWN_FORMAT = -1103,
  IMG_ERR_BAD_PAGE = -1104,
  IMG_ERR_TRUNCATED = -1105,
  IMG_ERR_CORRUPT = -1106,
  IMG_ERR_UNSUPPORTED = -1107,
  IMG_ERR_BAD_FORMAT_CODE = -1108,
  IMG_ERR_TIFF_LIBRARY = -1109,
  IMG_ERR_INTERRUPTED = -2113,
  IMG_ERR_NO_SCANNER = -4001,
  IMG_ERR_SCANNER_OPTION = -4002,
  IMG_ERR_SCANNER_IO = -4003,
  IMG_ERR_FEEDER_EMPTY = -4004,
  IMG_ERR_SCAN_CANCELLED = -4043,
};
// The end mark of the error table.
constexpr int IMG_ERROR_TABLE_END = -9999;

struct ImgErrorText {
  int code;
  const char* text;
};
// Every code of this layer with its text, ended by {IMG_ERROR_TABLE_END, nullptr}.
const ImgErrorText* ImgErrorTable();
// The text of a code, or null when the table has none.
const char* ImgFindErrorText(int code);

// Number of entries on the stack.
int ImgGetErrorCount();
// Entry n (0 = the oldest): source file name (cut to fileSize - 1 bytes), line, code and two values that say what
// was found and what was expected. Returns 0, or 1 when there is no entry n (outs untouched). Any out may be null.
int ImgGetError(int n, char* file, int fileSize, int* line, int* code, long* value1, long* value2);
void ImgClearErrors();
// Pushes one entry; returns 1, the count a failing call adds to its result.
int ImgPushError(const char* file, int line, int code, long value1 = 0, long value2 = 0);

// ---- Images ------------------------------------------------------------------------------------------------------
BOOL ImgIsValid(HIMAGE image);
int ImgDelete(HIMAGE image);
// A new image. With dib null: a blank image of the size and depth (1, 4, 8 or 24 bits; 1-bit images in the packed
// form with palette {black, white}, deeper palette images with a grey ramp). With dib: a copy of that packed DIB
// (its header gives size and depth; width and height may be 0 then).
int ImgCreate(LONG width, LONG height, int bits, const BYTE* dib, HIMAGE* out);
int ImgGetSize(HIMAGE image, LONG* width, LONG* height, int* bits);
// The packed DIB: header, palette, rows. Valid until the image is changed or deleted.
int ImgGetDib(HIMAGE image, BYTE** dib);
int ImgGetDibSize(HIMAGE image, std::size_t* bytes);
// The first byte of the pixel rows.
int ImgGetBits(HIMAGE image, BYTE** bits);
int ImgSetPaletteEntry(HIMAGE image, int index, BYTE blue, BYTE green, BYTE red);

// ---- The packed 1-bit form ---------------------------------------------------------------------------------------
// A 1-bit image loaded or made by this layer is in the packed form (biCompression 500): rows top row first, each
// (width + 7) / 8 bytes, no padding. Expanding gives plain DIB rows (bottom row first, padded to 4 bytes).
// Both succeed and change nothing when the image is already in the asked form or is deeper than 1 bit.
int ImgExpandRows(HIMAGE image);
int ImgCompactRows(HIMAGE image);
BOOL ImgIsPacked(HIMAGE image);

// ---- Resolution --------------------------------------------------------------------------------------------------
enum ImgResolutionUnit : int {
  IMG_RES_NONE = 1,        // a ratio without an absolute unit
  IMG_RES_METRE = 2,       // dots per metre (dpi = value x 0.0254)
  IMG_RES_INCH = 3,        // dots per inch
  IMG_RES_CENTIMETRE = 4,  // dots per centimetre (dpi = value x 2.54)
  IMG_RES_TEN_INCHES = 5,  // dots per ten inches (dpi = value x 0.1)
  IMG_RES_DECIMETRE = 6,   // dots per decimetre (dpi = value x 0.254)
};
struct ImgResolution {
  LONG xNum = 0, xDen = 1;  // horizontal resolution as a ratio
  LONG yNum = 0, yDen = 1;  // vertical resolution as a ratio
  int unit = IMG_RES_NONE;
};
int ImgGetResolution(HIMAGE image, ImgResolution* out);
// Sets the ratio and unit and the header's pixels per metre (rounded). Denominators must be positive.
int ImgSetResolution(HIMAGE image, const ImgResolution& res);
// Pixels per metre of a resolution in dots per inch, truncated (dpi x 39.37007874015748).
LONG ImgDpiToPpm(LONG dpi);

// ---- Files -------------------------------------------------------------------------------------------------------
// File format codes of ImgSave.
enum ImgFormat : int {
  IMG_FORMAT_TIFF = 40,     // TIFF, uncompressed
  IMG_FORMAT_TIFF_G4 = 41,  // TIFF, CCITT Group 4 for 1-bit pages (deeper pages LZW, which G4 cannot hold)
};
int ImgGetPageCount(const char* path, int* count);
// The same for an open file (reserved must be 0). The file position is left at the start.
int ImgGetPageCountOfFile(CFile* file, int reserved, int* count);
// Page n, counted from 1, of an open TIFF, BMP, PCX or DCX file into a new image.
int ImgLoadPage(CFile* file, int page, HIMAGE* out);
// Appends the image as a new page of a TIFF file; a missing file is created. The file is rewritten through a
// temporary file beside it, so a failed save leaves the previous file as it was.
int ImgSave(HIMAGE image, const char* path, int format);

// ---- Processing --------------------------------------------------------------------------------------------------
// Reduces the image to 1 bit (packed form): a pixel whose luminance (0.299 R + 0.587 G + 0.114 B, rounded) is at
// least level becomes white (bit 1), a darker one black. mode must be 1 and the reserved values 0. A 1-bit image
// is left as it is.
int ImgThreshold(HIMAGE image, int mode, int level, int reserved1, int reserved2, int reserved3);
// Luminance test of ImgThreshold, for callers that threshold pixels themselves.
constexpr bool ImgThresholdIsWhite(int luminance, int level) { return luminance >= level; }
// Rotates about the image centre by degrees, positive turning clockwise as seen on screen (y downward). With
// flags 0 the size is kept; with IMG_ROTATE_RESIZE the image grows to hold every pixel. Uncovered pixels become
// white.
constexpr int IMG_ROTATE_RESIZE = 1;
int ImgRotate(HIMAGE image, double degrees, int flags);
// Finds the skew of the text lines or staff lines of the image (within 5 degrees) and rotates it straight.
// *angle gets the rotation applied (0 when none was found). Works on 1-bit images.
int ImgDeskew(HIMAGE image, double* angle);
// Inverts every pixel (1-bit and palette images invert their pixel values, keeping the palette). region must
// be 0 (the whole image) and mode 1.
int ImgInvert(HIMAGE image, int region, int mode);
// Combines src into dst with its top-left at (x, y); the part outside dst is cut off. Same depth only.
enum ImgPasteOp : int {
  IMG_PASTE_COPY = 10,
  IMG_PASTE_AND = 11,
  IMG_PASTE_OR = 12,
  IMG_PASTE_XOR = 13,
};
int ImgPaste(HIMAGE dst, HIMAGE src, LONG x, LONG y, int op);
// Cuts the image to the part inside the rectangle (clamped to the image).
struct ImgRect {
  LONG x = 0, y = 0, width = 0, height = 0;
};
int ImgCrop(HIMAGE image, const ImgRect& rect);

// ---- Clipboard ---------------------------------------------------------------------------------------------------
// Puts a copy of the image (plain rows) on the clipboard. reserved must be 0. The framework may take the copies
// over by installing a handler; until then the layer keeps the last one.
int ImgCopyToClipboard(HIMAGE image, int reserved);

namespace platform::imaging {

// Receives each DIB put on the clipboard; returns false when it could not be placed.
void SetClipboardHandler(std::function<bool(const std::vector<BYTE>& dib)> handler);
// The last DIB the layer kept (empty when none or when a handler took it).
const std::vector<BYTE>& ClipboardDib();

// Largest image (DIB bytes) any call makes; larger sizes fail with IMG_ERR_TOO_LARGE. Fuzz targets lower it.
std::size_t MaxImageBytes();
void SetMaxImageBytes(std::size_t bytes);

// Images alive (for leak checks in tests) and a reset of every image, the stack and the clipboard (tests only).
std::size_t LiveImageCount();
void ResetForTests();

}  // namespace platform::imaging
