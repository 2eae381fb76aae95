// Image access: CImageBitmap, the one holder of a page image, whose operations each wrap one imaging-layer call
// and report its errors through CheckImageError; the Error Report dialog; and CImageDC, which lends an image's
// rows to drawing code as a device context over a DIB section.
#pragma once

#include <functional>

#include "platform/gdi/dc.h"
#include "platform/imaging/display.h"
#include "platform/imaging/image_dc.h"
#include "platform/imaging/imaging.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class CFile;

// Width and height, as the framework's SIZE.
struct ImageSize {
  LONG cx = 0, cy = 0;
};
// Rectangles of image access: {left, top, right, bottom} in pixels.
using ImageRect = ImgDeviceRect;

// Template and controls of the Error Report dialog.
constexpr UINT IDD_IMAGE_ERROR_REPORT = 11005;
constexpr UINT IDC_IMAGE_ERROR_STACK = 11016;
// Folder text shown for a path without a folder.
constexpr UINT IDS_IMAGE_FOLDER_CURRENT = 24718;

// Error reporting of image failures; always on in this system.
extern int g_bImageErrorReport;

//----------------------------------------------------------------------------------------------------------------
// CImageBitmap
//----------------------------------------------------------------------------------------------------------------
// Every operation that calls the layer stores the call's error count in m_nLastError, passes it to
// CheckImageError and returns it (0 = success), unless another result is named. Operations that need an image
// return -1 and call nothing when there is none (or an argument is null).
class CImageBitmap {
 public:
  CImageBitmap() = default;
  virtual ~CImageBitmap();
  CImageBitmap(const CImageBitmap&) = delete;
  CImageBitmap& operator=(const CImageBitmap&) = delete;

  bool IsValid() const { return ImgIsValid(m_hImage) != 0; }
  HIMAGE GetHandle() const { return m_hImage; }
  int GetLastError() const { return m_nLastError; }
  // Takes over an image of the layer (the held one is deleted first); Detach gives it back without deleting it.
  void Attach(HIMAGE image);
  HIMAGE Detach();

  // Deletes the image; the handle becomes null on success. 0 when there is no image.
  int Delete();
  // Replaces the image by a new blank one.
  int Create(LONG width, LONG height, int bitsPerPixel);
  // Replaces the image by a copy of other's: other's rows are expanded, its packed DIB copied.
  int CopyImage(CImageBitmap& other);
  // Opens the file for reading (others may not write) and loads the page (from 1); -1 when it cannot be opened.
  int LoadFile(const char* path, int page);
  // Loads the page into a new image; a failure leaves the handle null.
  int LoadFromFile(CFile* file, int page);
  // Writes the image in the format (an ImgFormat code); successive calls with one path add pages.
  int SaveFile(const char* path, int format);
  // Pages in an image file; -1 for a null argument. Needs no image.
  int GetPageCount(const char* path, int* count);
  // -1 unless width and height are positive.
  int GetSize(LONG* width, LONG* height, int* bits);
  // Bits per pixel (-1 without an image); width and height into size when given.
  int GetBitDepth(ImageSize* size = nullptr);
  // The packed DIB (header, palette, rows) and its rows; null without an image.
  BYTE* GetDib();
  BYTE* GetBits();
  // Only for depth <= 1 in the packed form: converts to plain rows. 1 when converted, else 0.
  int ExpandBits();
  // Only for depth <= 1 in plain form: converts to the packed form. 1 when converted, else 0.
  int CompactBits();
  int SetPaletteColor(int index, COLORREF colour);
  // Combines other into this image at (x, y) with an operation code (ImgPasteOp). No error report.
  int PasteImage(CImageBitmap* other, LONG x, LONG y, int operation);
  // {0, 0, width - 1, height - 1}.
  int GetImageRect(ImageRect* rect);

  // Display in a window (the DC's raster is the window's client area).
  int Draw(ImgWindow window, CDC* dc);
  int GetDeviceRect(ImgWindow window, ImageRect* rect);
  int SetDisplayOrigin(ImgWindow window, LONG x, LONG y);
  int SetDisplayStyle(ImgWindow window, int code);
  // Display option 16 on (value 17) or off (0).
  int SetDisplayFlag(ImgWindow window, BOOL on);
  int SetDisplayZoom(ImgWindow window, int percent);
  // Display option 8 with the value; 0 fits the image to the window.
  int SetDisplayFit(ImgWindow window, int value);
  // Colours of a 1-bit image's two values; -1 leaves that colour unset.
  int SetDisplayColors(ImgWindow window, LONG colour0, LONG colour1, int flag);
  // Window rectangle to image rectangle.
  int MapRect(ImgWindow window, ImageRect* rect);
  // The Image Information dialog for the image; 0 when there is no image, else 1.
  int ShowImageInfo(const char* path, int page);

 private:
  int Report(int errors, int line);

  int m_nLastError = 0;  // error count of the last call; -1 when no call was made
  HIMAGE m_hImage = 0;   // null when empty
};

// A display attribute from the mode table {2 -> 1, 1 -> 2, 5 -> 3, other -> 0}, plus 0x100 with bFlag.
int SetImageDisplayMode(CImageBitmap* image, ImgWindow window, int mode, int value, BOOL bFlag);
// The attribute alone, as SetImageDisplayMode computes it.
int ImageDisplayAttribute(int mode, BOOL bFlag);

// Reports the errors of one layer call: 0 for none; 0 for a single user cancel (-2113 or -4043); otherwise beeps,
// shows the Error Report dialog listing the stack, and returns 1. line is not used.
int CheckImageError(int count, int line);

// The Error Report dialog (template 11005): lists the first m_nCount entries of the error stack in its edit box
// and clears the stack.
class CImageErrorDlg {
 public:
  explicit CImageErrorDlg(int count = -1) : m_nCount(count) {}
  int DoModal();
  // The text the edit box gets (empty when the count is negative).
  CString BuildReport() const;

 private:
  int m_nCount;  // entries to list; -1 until set
};

// What ShowImageInfo hands to the Image Information dialog.
struct ImageInfoRequest {
  CString folder;     // the path before its last backslash or slash, or "Current"
  CString name;       // the file name without its extension
  CString extension;  // upper-cased, without the dot
  int page = 0;
  CImageBitmap* image = nullptr;
};
// The Image Information dialog belongs to the application; it installs its runner here. With none installed
// (the system ships no template for it), nothing opens.
void SetImageInfoDialog(std::function<void(const ImageInfoRequest&)> run);

//----------------------------------------------------------------------------------------------------------------
// CImageDC
//----------------------------------------------------------------------------------------------------------------
// A memory device context over a DIB section holding a band of an image's plain rows: drawing uses image
// coordinates and lands in the image's pixels when the DC is released.
class CImageDC : public CDC {
 public:
  CImageDC() = default;
  ~CImageDC();
  CImageDC(const CImageDC&) = delete;
  CImageDC& operator=(const CImageDC&) = delete;

  // The image must be valid with plain rows; the band is the whole image or clip (normalized) within it.
  // 1 on success, 0 when nothing could be attached.
  BOOL Attach(CImageBitmap* image, const ImageRect* clip);
  // Copies the band back into the image and detaches it; always 1.
  BOOL Release();
  // Bytes of n rows of the attached image; of all rows when n is 0.
  std::size_t GetRowsSize(LONG n) const;
  // Address of row n counted from the top.
  BYTE* GetRowAddress(LONG n) const;
  // Whether a band is attached, and its rows.
  bool IsValid() const { return m_section.IsValid(); }
  LONG Height() const { return m_section.Height(); }

 private:
  CDibSection m_section;
  CBitmap* m_pOldBitmap = nullptr;
  BYTE* m_pSectionBits = nullptr;  // the section's rows while attached
  BYTE* m_pImageRows = nullptr;    // first copied row in the image (the band's bottom row)
  std::size_t m_nCopied = 0;       // bytes copied
  CImageBitmap* m_pImage = nullptr;
};
