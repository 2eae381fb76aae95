/*
 * Keeps page images as handles of an imaging layer and lends their pixel rows to device-context
 * drawing. An image operation checks its handle and arguments, makes a layer call, remembers the
 * error count that comes back, passes it on for possible display in a dialog and returns it. The
 * error details sit in one stack that belongs to no particular image, so a report has to read them
 * before they are cleared. For drawing, a band of rows is copied into a DIB section, painted there
 * and copied back, so the image shows the result only once the device context is released,
 * reattached or destroyed.
 */
#include "pageinput/image_access.h"

#include <utility>

#include <algorithm>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/files/file.h"
#include "platform/imaging/dib.h"
#include "platform/ui/ui_agent.h"

namespace dib = platform::imaging::dib;

int g_bImageErrorReport = 1;

namespace {

// A function-local static is constructed on first use, so a runner can be installed even during
// static initialization of another source file.
std::function<void(const ImageInfoRequest&)>& ImageInfoDialog() {
  static std::function<void(const ImageInfoRequest&)> run;
  return run;
}

}  // namespace

void SetImageInfoDialog(std::function<void(const ImageInfoRequest&)> run) { ImageInfoDialog() = std::move(run); }

//----------------------------------------------------------------------------------------------------------------
// CheckImageError and the Error Report dialog
//----------------------------------------------------------------------------------------------------------------

int CheckImageError(int count, int /*line*/) {
  if (count == 0) return 0;
  // A cancel is silent only when it is the sole entry. With two or more errors the dialog opens
  // and lists the cancel along with the rest.
  if (count == 1) {
    int code = 0;
    ImgGetError(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
    if (code == IMG_ERR_INTERRUPTED || code == IMG_ERR_SCAN_CANCELLED) {
      // Not an error; the entry is dropped so that it cannot stand in for the next failure's report.
      ImgClearErrors();
      return 0;
    }
  }
  if (g_bImageErrorReport) {
    MessageBeep(MB_ICONERROR);
    CImageErrorDlg(count).DoModal();
  }
  return 1;
}

CString CImageErrorDlg::BuildReport() const {
  CString text;
  for (int n = 0; n < m_nCount; ++n) {
    // Declared inside the loop so that each entry starts from blank values and shows nothing left
    // over from the previous one.
    char file[514] = "";
    int line = 0, code = 0;
    long v1 = 0, v2 = 0;
    ImgGetError(n, file, sizeof file, &line, &code, &v1, &v2);
    const char* known = ImgFindErrorText(code);
    CString message = known ? CString("Error-") + known : CString("Undefined Error");
    text.AppendFormat("[%d] %s (%d) Code=%d (%ld, %ld)\r\n%s\r\n", n, file, line, code, v1, v2, message.c_str());
    text += "\r\n";
  }
  return text;
}

int CImageErrorDlg::DoModal() {
  platform::ui::Question q;
  q.kind = "Dialog";
  q.id = IDD_IMAGE_ERROR_REPORT;
  q.text = "Error Report";
  // Save Log, To Clipboard and Clear Log stay disabled: they have no handlers.
  q.fields["disabled"] = "11017,11018,11019";
  // With a negative count the dialog opens without report text and the error stack is left as it
  // was.
  if (m_nCount >= 0) {
    q.fields[std::to_string(IDC_IMAGE_ERROR_STACK)] = platform::text::Cp1252ToUtf8(BuildReport().str());
  }
  int result = platform::ui::Ask(q).result;
  // Clearing waits until BuildReport has read the entries, because it fetches them from the stack
  // by index.
  if (m_nCount >= 0) ImgClearErrors();
  return result;
}

//----------------------------------------------------------------------------------------------------------------
// CImageBitmap
//----------------------------------------------------------------------------------------------------------------

CImageBitmap::~CImageBitmap() {
  // Calls the layer directly instead of Delete, so a failure during destruction opens no dialog.
  if (IsValid()) ImgDelete(m_hImage);
}

void CImageBitmap::Attach(HIMAGE image) {
  // Without this test, attaching the handle already held would delete the very image being
  // attached.
  if (image == m_hImage) return;
  Delete();
  m_hImage = image;
}

HIMAGE CImageBitmap::Detach() { return std::exchange(m_hImage, 0); }

// The count is stored before CheckImageError, which may open a dialog. Callers get the raw count,
// not CheckImageError's verdict: a lone user cancel shows nothing but still returns 1, so it
// counts as a failure for them.
int CImageBitmap::Report(int errors, int line) {
  m_nLastError = errors;
  CheckImageError(errors, line);
  return errors;
}

int CImageBitmap::Delete() {
  if (!IsValid()) {
    m_hImage = 0;
    return 0;
  }
  int e = Report(ImgDelete(m_hImage), __LINE__);
  // A failed deletion keeps the handle, so the image is still owned and can be deleted later.
  if (e == 0) m_hImage = 0;
  return e;
}

int CImageBitmap::Create(LONG width, LONG height, int bitsPerPixel) {
  // The old image goes first, so a failed creation leaves this object empty rather than holding
  // its previous image.
  Delete();
  HIMAGE h = 0;
  int e = Report(ImgCreate(width, height, bitsPerPixel, nullptr, &h), __LINE__);
  m_hImage = e == 0 ? h : 0;
  return e;
}

int CImageBitmap::CopyImage(CImageBitmap& other) {
  if (!other.IsValid()) return m_nLastError = -1;
  // Expansion comes before GetDib so that the header and rows being copied are in plain form. It
  // changes the source image itself, which stays expanded afterwards.
  other.ExpandBits();
  BYTE* source = other.GetDib();
  if (!source) return m_nLastError = -1;
  Delete();
  HIMAGE h = 0;
  int e = Report(ImgCreate(0, 0, 0, source, &h), __LINE__);
  m_hImage = e == 0 ? h : 0;
  return e;
}

int CImageBitmap::LoadFile(const char* path, int page) {
  if (!path) return m_nLastError = -1;
  CFile file;
  // A file that cannot be opened returns here, before LoadFromFile deletes anything, so the
  // current image survives. A page that fails to load does cost the current image.
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return m_nLastError = -1;
  return LoadFromFile(&file, page);
}

int CImageBitmap::LoadFromFile(CFile* file, int page) {
  if (!file) return m_nLastError = -1;
  Delete();
  HIMAGE h = 0;
  int e = Report(ImgLoadPage(file, page, &h), __LINE__);
  m_hImage = e == 0 ? h : 0;
  return e;
}

int CImageBitmap::SaveFile(const char* path, int format) {
  if (!IsValid() || !path) return m_nLastError = -1;
  return Report(ImgSave(m_hImage, path, format), __LINE__);
}

int CImageBitmap::GetPageCount(const char* path, int* count) {
  if (!path || !count) return m_nLastError = -1;
  return Report(ImgGetPageCount(path, count), __LINE__);
}

int CImageBitmap::GetSize(LONG* width, LONG* height, int* bits) {
  if (!IsValid() || !width || !height) return m_nLastError = -1;
  // The depth goes through a local because the caller may pass null for bits.
  int b = 0;
  int e = Report(ImgGetSize(m_hImage, width, height, &b), __LINE__);
  if (bits) *bits = b;
  if (e == 0 && (*width <= 0 || *height <= 0)) return -1;
  return e;
}

int CImageBitmap::GetBitDepth(ImageSize* size) {
  if (!IsValid()) return m_nLastError = -1;
  LONG w = 0, h = 0;
  int bits = 0;
  // An error count must not be returned here, since a count of 1 would read as a depth of 1 bit.
  // The real count remains in m_nLastError.
  if (Report(ImgGetSize(m_hImage, &w, &h, &bits), __LINE__)) return -1;
  if (size) *size = {w, h};
  return bits;
}

BYTE* CImageBitmap::GetDib() {
  if (!IsValid()) {
    m_nLastError = -1;
    return nullptr;
  }
  BYTE* d = nullptr;
  Report(ImgGetDib(m_hImage, &d), __LINE__);
  return d;
}

BYTE* CImageBitmap::GetBits() {
  if (!IsValid()) {
    m_nLastError = -1;
    return nullptr;
  }
  BYTE* bits = nullptr;
  Report(ImgGetBits(m_hImage, &bits), __LINE__);
  return bits;
}

int CImageBitmap::ExpandBits() {
  BYTE* d = GetDib();
  // The result 0 covers no image, a deeper image, rows already plain and a failed conversion
  // alike; m_nLastError tells a failed layer call apart.
  if (!d || dib::BitCount(d) > 1 || dib::Compression(d) != dib::kCompressionPacked1) return 0;
  return Report(ImgExpandRows(m_hImage), __LINE__) == 0 ? 1 : 0;
}

int CImageBitmap::CompactBits() {
  BYTE* d = GetDib();
  if (!d || dib::BitCount(d) > 1 || dib::Compression(d) != dib::kCompressionNone) return 0;
  return Report(ImgCompactRows(m_hImage), __LINE__) == 0 ? 1 : 0;
}

int CImageBitmap::SetPaletteColor(int index, COLORREF colour) {
  if (!IsValid()) return m_nLastError = -1;
  // A COLORREF holds red in its lowest byte, while the layer call takes blue first. For example
  // 0x00FF8000 gives red 0, green 0x80 and blue 0xFF.
  BYTE red = static_cast<BYTE>(colour), green = static_cast<BYTE>(colour >> 8), blue = static_cast<BYTE>(colour >> 16);
  return Report(ImgSetPaletteEntry(m_hImage, index, blue, green, red), __LINE__);
}

int CImageBitmap::PasteImage(CImageBitmap* other, LONG x, LONG y, int operation) {
  if (!IsValid() || !other || !other->IsValid()) return m_nLastError = -1;
  return m_nLastError = ImgPaste(m_hImage, other->m_hImage, x, y, operation);
}

int CImageBitmap::GetImageRect(ImageRect* rect) {
  if (!IsValid() || !rect) return m_nLastError = -1;
  LONG w = 0, h = 0;
  int e = Report(ImgGetSize(m_hImage, &w, &h, nullptr), __LINE__);
  // Right and bottom are inclusive here: a 100 by 50 image gives {0, 0, 99, 49}. CImageDC::Attach
  // treats them as exclusive, so passing this rectangle there leaves out the last row.
  if (e == 0) *rect = {0, 0, w - 1, h - 1};
  return e;
}

int CImageBitmap::Draw(ImgWindow window, CDC* dc) {
  if (!IsValid() || !dc) return m_nLastError = -1;
  return Report(ImgDraw(m_hImage, window, dc), __LINE__);
}

int CImageBitmap::GetDeviceRect(ImgWindow window, ImageRect* rect) {
  if (!IsValid() || !rect) return m_nLastError = -1;
  return Report(ImgGetDeviceRect(m_hImage, window, rect), __LINE__);
}

int CImageBitmap::SetDisplayOrigin(ImgWindow window, LONG x, LONG y) {
  if (!IsValid()) return m_nLastError = -1;
  return Report(ImgSetDisplayOrigin(m_hImage, window, x, y), __LINE__);
}

int CImageBitmap::SetDisplayStyle(ImgWindow window, int code) {
  if (!IsValid()) return m_nLastError = -1;
  return Report(ImgSetDisplayStyle(m_hImage, window, code), __LINE__);
}

int CImageBitmap::SetDisplayFlag(ImgWindow window, BOOL on) {
  if (!IsValid()) return m_nLastError = -1;
  return Report(ImgSetDisplayOption(m_hImage, window, IMG_DISPLAY_SCALE_TO_GREY, on ? 17 : 0), __LINE__);
}

int CImageBitmap::SetDisplayZoom(ImgWindow window, int percent) {
  if (!IsValid()) return m_nLastError = -1;
  return Report(ImgSetDisplayZoom(m_hImage, window, percent), __LINE__);
}

int CImageBitmap::SetDisplayFit(ImgWindow window, int value) {
  if (!IsValid()) return m_nLastError = -1;
  return Report(ImgSetDisplayOption(m_hImage, window, IMG_DISPLAY_FIT, value), __LINE__);
}

int CImageBitmap::SetDisplayColors(ImgWindow window, LONG colour0, LONG colour1, int flag) {
  if (!IsValid()) return m_nLastError = -1;
  return Report(ImgSetDisplayColours(m_hImage, window, colour0, colour1, flag), __LINE__);
}

int CImageBitmap::MapRect(ImgWindow window, ImageRect* rect) {
  if (!IsValid() || !rect) return m_nLastError = -1;
  return Report(ImgMapRect(m_hImage, window, rect, IMG_MAP_WINDOW_TO_IMAGE), __LINE__);
}

int CImageBitmap::ShowImageInfo(const char* path, int page) {
  if (!IsValid()) return 0;
  CString full(path ? path : "");
  ImageInfoRequest request;
  // Stored paths may use either separator; the folder ends at the later one.
  int cut = std::max(full.ReverseFind('\\'), full.ReverseFind('/'));
  // ReverseFind gives -1 for a missing separator, so the maximum is negative only when the path
  // has neither kind.
  if (cut < 0) {
    request.folder.LoadString(IDS_IMAGE_FOLDER_CURRENT);
    request.name = full;
  } else {
    request.folder = full.Left(cut);
    request.name = full.Mid(cut + 1);
  }
  // Searching the name alone keeps a dot in a folder from being taken for the extension.
  // "C:\scans\a.b.tif" is cut at index 8 into folder "C:\scans" and name "a.b.tif", then at the
  // last dot into "a.b" and "TIF".
  int dot = request.name.ReverseFind('.');
  if (dot >= 0) {
    request.extension = request.name.Mid(dot + 1);
    request.extension.MakeUpper();
    request.name = request.name.Left(dot);
  }
  request.page = page;
  request.image = this;
  if (ImageInfoDialog()) ImageInfoDialog()(request);
  return 1;
}

int ImageDisplayAttribute(int mode, BOOL bFlag) {
  // Mode 5 gives 3, and with bFlag 0x103. Unlisted modes fall to 0 rather than being rejected.
  int attribute = mode == 2 ? 1 : mode == 1 ? 2 : mode == 5 ? 3 : 0;
  return bFlag ? attribute + 0x100 : attribute;
}

// Works on the handle from outside the class, so the image's GetLastError does not reflect this
// call.
int SetImageDisplayMode(CImageBitmap* image, ImgWindow window, int mode, int value, BOOL bFlag) {
  if (!image || !image->IsValid()) return -1;
  int e = ImgSetDisplayMode(image->GetHandle(), window, ImageDisplayAttribute(mode, bFlag), value);
  CheckImageError(e, __LINE__);
  return e;
}

//----------------------------------------------------------------------------------------------------------------
// CImageDC
//----------------------------------------------------------------------------------------------------------------

CImageDC::~CImageDC() { Release(); }

std::size_t CImageDC::GetRowsSize(LONG n) const {
  if (!m_pImage) return 0;
  BYTE* d = m_pImage->GetDib();
  if (!d) return 0;
  // Zero stands for the full height, so a caller with an empty range must not pass its row count
  // here.
  LONG rows = n == 0 ? dib::Height(d) : n;
  return dib::Stride(d) * static_cast<std::size_t>(rows);
}

// Rows are stored bottom row first, so row n from the top lies (height - 1 - n) rows into the block; this holds
// for row 0 too, which is the last stored row.
BYTE* CImageDC::GetRowAddress(LONG n) const {
  if (!m_pImage) return nullptr;
  BYTE* d = m_pImage->GetDib();
  if (!d || n < 0 || n >= dib::Height(d)) return nullptr;
  // With a height of 100, row 0 lies 99 strides into the block and row 99 lies at its start.
  return d + dib::BitsOffset(d) + dib::Stride(d) * static_cast<std::size_t>(dib::Height(d) - 1 - n);
}

BOOL CImageDC::Attach(CImageBitmap* image, const ImageRect* clip) {
  // Any earlier band is written back first, even if the new attachment then fails.
  Release();
  if (!image || !image->IsValid()) return FALSE;
  BYTE* d = image->GetDib();
  // Packed rows cannot be addressed by a fixed stride, so the caller has to expand them
  // beforehand.
  if (!d || dib::Compression(d) != dib::kCompressionNone) return FALSE;
  const LONG width = dib::Width(d), height = dib::Height(d);
  LONG top = 0, bottom = height;
  if (clip) {
    LONG l = std::min(clip->left, clip->right), r = std::max(clip->left, clip->right);
    LONG t = std::min(clip->top, clip->bottom), b = std::max(clip->top, clip->bottom);
    l = std::max<LONG>(l, 0);
    r = std::min(r, width);
    top = std::max<LONG>(t, 0);
    bottom = std::min(b, height);
    // Left and right serve only to reject an empty clip. The band always spans full rows, so
    // drawing outside the clip horizontally still reaches the image.
    if (l >= r || top >= bottom) return FALSE;
  }
  // Set before the next two lines because GetRowAddress and GetRowsSize both work on m_pImage.
  m_pImage = image;
  // The band's bottom row has the lowest address, so one copy upward from it covers the band. For
  // height 100 and clip rows 20 to 50, row 49 lies 50 strides in, and 30 rows reach up to row 20
  // at stride 79.
  m_pImageRows = GetRowAddress(bottom - 1);
  m_nCopied = GetRowsSize(bottom - top);
  if (!m_pImageRows || !m_section.CreateFromHeader(d, bottom - top) || !CreateCompatibleDC(nullptr)) {
    m_section.Destroy();
    m_pImage = nullptr;
    m_pImageRows = nullptr;
    m_nCopied = 0;
    return FALSE;
  }
  // Set only once everything has been created, since Release takes a non-null pointer here as the
  // sign that there is a band to write back.
  m_pSectionBits = m_section.Bits();
  std::memcpy(m_pSectionBits, m_pImageRows, m_nCopied);
  m_section.Reload();
  m_pOldBitmap = SelectObject(m_section.GetBitmap());
  // Shifts image coordinates into the band: with top 20, drawing at y 25 lands on band row 5. No
  // horizontal shift is needed because rows are copied whole.
  SetViewportOrg(0, -top);
  return TRUE;
}

BOOL CImageDC::Release() {
  if (m_pSectionBits) m_section.Flush();
  // The destination address dates from Attach, so the image object must still exist and its DIB
  // must not have been replaced or converted meanwhile. Direct changes to these rows since Attach
  // are overwritten. If the image has been deleted through its object, the drawing is dropped.
  if (m_pSectionBits && m_pImage && m_pImage->IsValid()) std::memcpy(m_pImageRows, m_pSectionBits, m_nCopied);
  if (m_pSectionBits) {
    // The section's bitmap has to be deselected before it is destroyed, as GDI does not delete a
    // bitmap that is selected into a device context.
    SelectObject(m_pOldBitmap);
    m_pOldBitmap = nullptr;
    m_section.Destroy();
  }
  // Clearing the state makes a second Release harmless, which matters because both Attach and the
  // destructor call it.
  m_pSectionBits = nullptr;
  m_pImageRows = nullptr;
  m_nCopied = 0;
  m_pImage = nullptr;
  return TRUE;
}
