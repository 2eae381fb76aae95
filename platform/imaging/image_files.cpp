// Page counts, loading and saving: the file's kind by its first bytes, then its codec.
#include <cstring>

#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/files/safe_save.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/image_store.h"

namespace platform::imaging {
namespace {

// Larger files are refused before they are read into memory.
constexpr long long kMaxFileBytes = 1LL << 30;
constexpr DWORD kDcxMagic = 987654321;

// The whole file from its start; the position is set back to the start afterwards.
int ReadAll(CFile* file, std::vector<BYTE>& bytes) {
  // CFile reports trouble by exception; turning it into an error entry here lets callers test a
  // return code alone.
  try {
    long long length = file->GetLength();
    if (length < 0 || length > kMaxFileBytes) return IMG_FAIL(IMG_ERR_TOO_LARGE, length, kMaxFileBytes);
    bytes.resize(static_cast<std::size_t>(length));
    file->SeekToBegin();
    std::size_t got = 0;
    // One Read may deliver less than asked, so the loop goes on until the buffer is full or a read
    // returns nothing. A file that ends early then fails below with both sizes reported. Requests
    // are capped at 16 MiB each.
    while (got < bytes.size()) {
      UINT n = file->Read(bytes.data() + got, static_cast<UINT>(std::min<std::size_t>(bytes.size() - got, 1 << 24)));
      if (n == 0) break;
      got += n;
    }
    file->SeekToBegin();
    if (got != bytes.size()) return IMG_FAIL(IMG_ERR_FILE_READ, got, bytes.size());
  } catch (const CFileException& e) {
    return IMG_FAIL(IMG_ERR_FILE_READ, e.m_cause, e.m_lOsError);
  }
  return 0;
}

}  // namespace

// Goes by content alone, never by the file name. Each test checks the size before touching bytes,
// so empty or tiny input ends as Unknown. TIFF is accepted in both byte orders, with version
// number 42 or 43.
FileKind DetectFileKind(const BYTE* data, std::size_t size) {
  if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
                    (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43))))
    return FileKind::Tiff;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return FileKind::Bmp;
  if (size >= 4 && dib::ReadDword(data) == kDcxMagic) return FileKind::Dcx;
  if (size >= 1 && data[0] == 0x0A) return FileKind::Pcx;
  return FileKind::Unknown;
}

int DecodePageCount(const BYTE* data, std::size_t size, int* count) {
  switch (DetectFileKind(data, size)) {
    case FileKind::Tiff:
      return TiffPageCount(data, size, count);
    case FileKind::Dcx:
      return DcxPageCount(data, size, count);
    case FileKind::Bmp:
    case FileKind::Pcx:
      *count = 1;
      return 0;
    default:
      // An empty file has no first byte to report, so -1 stands in for it.
      return IMG_FAIL(IMG_ERR_UNKNOWN_FORMAT, size >= 1 ? data[0] : -1, size);
  }
}

int DecodePage(const BYTE* data, std::size_t size, int page, DecodedPage& out) {
  FileKind kind = DetectFileKind(data, size);
  // Pages count from 1. BMP and PCX hold a single page and their decoders take no page number, so
  // any other page must be refused here.
  if ((kind == FileKind::Bmp || kind == FileKind::Pcx) && page != 1) return IMG_FAIL(IMG_ERR_BAD_PAGE, page, 1);
  switch (kind) {
    case FileKind::Tiff:
      return TiffDecode(data, size, page, out);
    case FileKind::Dcx:
      return DcxDecode(data, size, page, out);
    case FileKind::Bmp:
      return BmpDecode(data, size, out);
    case FileKind::Pcx:
      return PcxDecode(data, size, out);
    default:
      return IMG_FAIL(IMG_ERR_UNKNOWN_FORMAT, size >= 1 ? data[0] : -1, size);
  }
}

}  // namespace platform::imaging

using namespace platform::imaging;

int ImgGetPageCount(const char* path, int* count) {
  if (!path || !count) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error))
    return IMG_FAIL(IMG_ERR_FILE_OPEN, error.m_cause, error.m_lOsError);
  return ImgGetPageCountOfFile(&file, 0, count);
}

int ImgGetPageCountOfFile(CFile* file, int reserved, int* count) {
  if (!file || !count || reserved != 0) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, reserved, 0);
  std::vector<BYTE> bytes;
  if (int e = ReadAll(file, bytes)) return e;
  // Counting into a local leaves the caller's count untouched when decoding fails.
  int n = 0;
  if (int e = DecodePageCount(bytes.data(), bytes.size(), &n)) return e;
  *count = n;
  return 0;
}

int ImgLoadPage(CFile* file, int page, HIMAGE* out) {
  if (!file || !out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *out = 0;
  std::vector<BYTE> bytes;
  if (int e = ReadAll(file, bytes)) return e;
  DecodedPage decoded;
  if (int e = DecodePage(bytes.data(), bytes.size(), page, decoded)) return e;
  auto img = std::make_unique<Image>();
  img->dib = std::move(decoded.dib);
  img->res = decoded.res;
  // Needs both the DIB and the resolution in place, since it writes one into the header of the
  // other. ToPacked then copies that header along, and leaves images that are not 1-bit as they
  // are.
  ApplyResolutionToHeader(*img);
  ToPacked(*img);
  *out = AddImage(std::move(img));
  return 0;
}

// Saving adds a page: three saves to one path give a TIFF of three pages. The existing file is
// read whole, extended in memory and written out again, so the cost grows with the file. An absent
// or empty file starts a new TIFF.
int ImgSave(HIMAGE image, const char* path, int format) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (!path || !*path) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  if (format != IMG_FORMAT_TIFF && format != IMG_FORMAT_TIFF_G4) return IMG_FAIL(IMG_ERR_BAD_FORMAT_CODE, format, 0);
  std::vector<BYTE> bytes;
  if (platform::files::FileExists(path)) {
    CFile existing;
    CFileException error;
    if (!existing.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error))
      return IMG_FAIL(IMG_ERR_FILE_OPEN, error.m_cause, error.m_lOsError);
    if (int e = ReadAll(&existing, bytes)) return e;
    // Closed before the same path is opened for writing further down.
    existing.Close();
    // Pages are only ever added to a TIFF: any other file at the path is left alone.
    if (!bytes.empty() && DetectFileKind(bytes.data(), bytes.size()) != FileKind::Tiff)
      return IMG_FAIL(IMG_ERR_UNKNOWN_FORMAT, bytes[0], 'I');
  }
  // The conversion works on a copy, so the stored image keeps its packed rows and pointers handed
  // out by ImgGetDib stay valid.
  Image plain = *img;
  ToPlain(plain);
  if (int e = TiffAppendPage(bytes, plain.Dib(), plain.res, format)) return e;
  try {
    CSafeSaveFile out;
    CFileException error;
    if (!out.Open(path, CFile::modeCreate | CFile::modeWrite, &error))
      return IMG_FAIL(IMG_ERR_FILE_OPEN, error.m_cause, error.m_lOsError);
    out.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    // Reached only if Write did not throw; a failure in either call ends in the handler as a write
    // error.
    out.Commit();
  } catch (const CFileException& e) {
    return IMG_FAIL(IMG_ERR_FILE_WRITE, e.m_cause, e.m_lOsError);
  }
  return 0;
}
