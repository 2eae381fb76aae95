// TIFF pages through libtiff, over byte buffers: reading any page libtiff can decode (strips of 1, 4 or 8 bits
// grey or palette and 8-bit RGB directly, everything else through its RGBA reader), and appending pages.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/imaging/codecs.h"
#include "platform/imaging/image_store.h"

namespace platform::imaging {
namespace {

// A TIFF held in memory: read-only over the caller's bytes, or growing inside a vector when writing.
struct MemTiff {
  // Used for reading only. MemRead takes its bytes from here when buffer is null, and this layer
  // never writes through it.
  const BYTE* data = nullptr;
  // Set when a page is being appended. It belongs to the caller and grows in place, and MemWrite
  // refuses to write when it is null.
  std::vector<BYTE>* buffer = nullptr;
  std::size_t size = 0;
  // May lie beyond size after a seek. A read there returns 0 bytes, while a write fills the gap
  // with zeros through resize.
  std::size_t pos = 0;
  std::string firstError;
  bool decoding = false;       // set while pixel data is decoded
  bool decodeWarning = false;  // the decoder complained about the data (a cut or damaged coded strip)
};

// Gives what is left when fewer than n bytes remain. With size 100 and pos 90, a request for 20
// copies 10 and returns 10, and the next one returns 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  std::size_t count = std::min(static_cast<std::size_t>(n), m->size - m->pos);
  // The vector's address is fetched on each call because a resize in MemWrite can move its
  // storage.
  const BYTE* src = m->buffer ? m->buffer->data() : m->data;
  std::memcpy(buf, src + m->pos, count);
  m->pos += count;
  return static_cast<tmsize_t>(count);
}

// Overwrites existing bytes or extends the vector, since libtiff goes back to patch offsets it
// wrote earlier. The size therefore grows only when a write ends past it, and a file larger than
// twice MaxImageBytes() is refused.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  if (!m->buffer || n < 0) return -1;
  std::size_t end = m->pos + static_cast<std::size_t>(n);
  if (end > MaxImageBytes() * 2) return -1;
  if (end > m->buffer->size()) m->buffer->resize(end);
  std::memcpy(m->buffer->data() + m->pos, buf, static_cast<std::size_t>(n));
  m->pos = end;
  m->size = std::max(m->size, end);
  return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  // The sums are made in long double so that a huge offset cannot wrap around before the range
  // check.
  long double base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  // toff_t is unsigned, so a backward step arrives as a very large number. The signed cast turns
  // it back: from pos 100, an offset of -8 gives 92. An offset from the start is taken unsigned
  // instead.
  long double target = base + static_cast<long double>(static_cast<std::int64_t>(off));
  if (whence == SEEK_SET) target = static_cast<long double>(off);
  if (target < 0 || target > static_cast<long double>(MaxImageBytes()) * 2) return static_cast<toff_t>(-1);
  m->pos = static_cast<std::size_t>(target);
  return m->pos;
}

// The bytes belong to the caller, so closing the TIFF releases nothing here.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemTiff*>(h)->size; }
// Returning 0 says that mapping is not available, which makes libtiff go through MemRead and
// MemSeek.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<MemTiff*>(user);
  // Only the first message is kept, and later ones do not replace it.
  if (m->firstError.empty()) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    m->firstError = std::string(module ? module : "") + ": " + text;
  }
  // A nonzero result marks the message as handled, so libtiff does not pass it on to its global
  // handler.
  return 1;
}
// Warnings count only while pixels are decoded. Those raised while a directory is read, for an
// unknown tag for instance, do not reject the page.
int OnWarning(TIFF*, void* user, const char*, const char*, va_list) {
  auto* m = static_cast<MemTiff*>(user);
  if (m->decoding) m->decodeWarning = true;
  return 1;
}

// Opens a TIFF over the buffer with this layer's limits; messages go to m.firstError, never to the console.
TIFF* OpenMem(MemTiff& m, const char* mode) {
  // The options can be freed once the open call returns because the handle keeps its own copy of
  // the settings. It also keeps the address of m, so m must outlive the TIFF.
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(MaxImageBytes()));
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &m);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &m);
  TIFF* t = TIFFClientOpenExt("image", mode, &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return t;
}

// Closes the handle on every return path. Declare it after the MemTiff it uses: it is then
// destroyed first, while the callbacks still have a live object. A null handle is skipped.
struct TiffCloser {
  TIFF* t;
  ~TiffCloser() {
    if (t) TIFFClose(t);
  }
};

// Brightness from 0 to 255 of a palette entry in blue, green, red order. The weights add up to
// 1000 and the 500 rounds to nearest, so white gives 255500 / 1000 = 255.
int Luma(const BYTE* bgr) { return (bgr[2] * 299 + bgr[1] * 587 + bgr[0] * 114 + 500) / 1000; }

ImgResolution ReadResolution(TIFF* t) {
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) || !TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr)) return {};
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  // The negated comparisons also reject NaN, which a plain "xr <= 0" would let through.
  if (!(xr > 0) || !(yr > 0) || xr > 1.0e6f || yr > 1.0e6f) return {};
  // The numbers are not converted between units. A file with 118 dots per centimetre goes in as
  // 118, and only the unit is changed afterwards.
  ImgResolution r = InchResolution(xr, yr);
  if (unit == RESUNIT_CENTIMETER)
    r.unit = IMG_RES_CENTIMETRE;
  else if (unit == RESUNIT_NONE)
    r.unit = IMG_RES_NONE;
  return r;
}

// Pages libtiff can hand over row by row in a form a DIB takes as it is.
bool DirectForm(TIFF* t, uint16_t bps, uint16_t spp, uint16_t photometric, uint16_t planar, LONG width) {
  if (TIFFIsTiled(t) || planar != PLANARCONFIG_CONTIG) return false;
  bool grey = spp == 1 && (bps == 1 || bps == 4 || bps == 8) &&
              (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
               photometric == PHOTOMETRIC_PALETTE);
  bool rgb = spp == 3 && bps == 8 && photometric == PHOTOMETRIC_RGB;
  if (!grey && !rgb) return false;
  // The scan line must have exactly the unpadded length of a DIB row, because TiffDecode copies
  // whole lines into rows. Ten pixels of 4 bits need (40 + 7) / 8 = 5 bytes.
  return TIFFScanlineSize(t) == static_cast<tmsize_t>((static_cast<std::size_t>(width) * bps * spp + 7) / 8);
}

// Takes the caller's line number so that the pushed error points to the place that failed, not to
// this helper.
int Failure(MemTiff&, int code, long v1, long v2, int line) { return ImgPushError(__FILE_NAME__, line, code, v1, v2); }

// Why libtiff could not open the file: a first directory past the end is a cut file, anything else corrupt.
int OpenFailure(const BYTE* data, std::size_t size, int line) {
  // The offset of the first directory is in bytes 4 to 7, in the byte order named by the first
  // byte. In a file of 3000 bytes an offset of 5000 is reported as truncated.
  if (size >= 8) {
    bool little = data[0] == 'I';
    DWORD ifd = little ? dib::ReadDword(data + 4)
                       : (static_cast<DWORD>(data[4]) << 24) | (data[5] << 16) | (data[6] << 8) | data[7];
    if (data[2] == 42 || data[3] == 42) {
      if (ifd >= size) return ImgPushError(__FILE_NAME__, line, IMG_ERR_TRUNCATED, ifd, size);
    }
  }
  return ImgPushError(__FILE_NAME__, line, IMG_ERR_CORRUPT, size, 0);
}

}  // namespace

// *count is written only on success.
int TiffPageCount(const BYTE* data, std::size_t size, int* count) {
  MemTiff m;
  m.data = data;
  m.size = size;
  TiffCloser c{OpenMem(m, "r")};
  if (!c.t) return OpenFailure(data, size, __LINE__);
  tdir_t n = TIFFNumberOfDirectories(c.t);
  if (n == 0) return IMG_FAIL(IMG_ERR_CORRUPT, 0, 1);
  *count = static_cast<int>(n);
  return 0;
}

int TiffDecode(const BYTE* data, std::size_t size, int page, DecodedPage& out) {
  using namespace dib;
  int errors = 0;
  MemTiff m;
  m.data = data;
  m.size = size;
  TiffCloser c{OpenMem(m, "r")};
  TIFF* t = c.t;
  if (!t) return OpenFailure(data, size, __LINE__);
  // Pages count from 1 and libtiff's directories from 0. The range is checked before the cast, so
  // page 0 cannot wrap to a large directory number. The directory must be selected before any tag
  // is read, since tags come from the current one.
  if (page < 1 || page > 65535 || !TIFFSetDirectory(t, static_cast<tdir_t>(page - 1)))
    return IMG_FAIL(IMG_ERR_BAD_PAGE, page, TIFFNumberOfDirectories(t));
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
    return IMG_FAIL(IMG_ERR_CORRUPT, w, h);
  // Keeps both sizes positive once they are cast to LONG.
  if (w > 0x7fffffff || h > 0x7fffffff) return IMG_FAIL(IMG_ERR_TOO_LARGE, w, h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  // This tag has no default in libtiff, so a missing one is guessed from the number of samples.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  const LONG width = static_cast<LONG>(w), height = static_cast<LONG>(h);

  if (DirectForm(t, bps, spp, photometric, planar, width)) {
    int bits = spp == 3 ? 24 : bps;
    std::size_t entries = bits <= 8 ? (std::size_t{1} << bits) : 0;
    if (!MakeDib(out.dib, width, height, bits, entries, errors)) return errors;
    BYTE* d = out.dib.data();
    if (photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      // The three arrays belong to libtiff and must not be freed. Each holds 2^bps values, the
      // same number as entries.
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return Failure(m, IMG_ERR_CORRUPT, bps, 0, __LINE__);
      // Some writers store 8-bit maps; a map that never exceeds 255 is taken as such.
      bool eightBit = true;
      for (std::size_t i = 0; i < entries; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
      // A 16-bit white of 65535 >> 8 gives 255. Shifting an 8-bit map the same way would turn
      // every colour black.
      int shift = eightBit ? 0 : 8;
      for (std::size_t i = 0; i < entries; ++i)
        SetPaletteColour(d, i, static_cast<BYTE>(r[i] >> shift), static_cast<BYTE>(g[i] >> shift),
                         static_cast<BYTE>(b[i] >> shift));
    } else if (bits <= 8) {
      SetGreyPalette(d, entries);
      // The pixel values stay as stored and the palette runs backwards instead. At 4 bits, index 0
      // gets 255, index 1 gets 255 - 17 = 238 and index 15 gets 0.
      if (photometric == PHOTOMETRIC_MINISWHITE) {
        for (std::size_t i = 0; i < entries; ++i) {
          BYTE v = static_cast<BYTE>(255 - i * 255 / (entries - 1));
          SetPaletteColour(d, i, v, v, v);
        }
      }
    }
    std::vector<BYTE> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    // Set only now, so that warnings from the open and tag calls above are ignored.
    m.decoding = true;
    // Rows are read strictly in order, because compressed strips cannot be entered in the middle.
    for (LONG y = 0; y < height; ++y) {
      if (TIFFReadScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0)
        return Failure(m, IMG_ERR_TRUNCATED, y, height, __LINE__);
      // The fax decoders fill a cut strip with white and only warn: the page is not what the file meant.
      if (m.decodeWarning) return Failure(m, IMG_ERR_COMPRESSION, y, height, __LINE__);
      BYTE* row = RowFromTop(d, y);
      if (bits == 24) {
        for (LONG x = 0; x < width; ++x) {
          // TIFF stores red first and a DIB blue first, so the outer two samples change places.
          row[3 * x] = line[3 * x + 2];
          row[3 * x + 1] = line[3 * x + 1];
          row[3 * x + 2] = line[3 * x];
        }
      } else {
        std::memcpy(row, line.data(), line.size());
      }
    }
  } else {
    // Everything else (tiles, separate planes, 16 bits, YCbCr, CMYK, alpha) through the RGBA reader.
    char message[1024] = "";
    if (!TIFFRGBAImageOK(t, message)) return Failure(m, IMG_ERR_UNSUPPORTED, bps, spp, __LINE__);
    // The RGBA raster takes 4 bytes a pixel, more than the 24-bit DIB, so it is limited
    // separately. The product is made in double so that it cannot overflow.
    if (static_cast<double>(w) * h * 4 > static_cast<double>(MaxImageBytes())) return IMG_FAIL(IMG_ERR_TOO_LARGE, w, h);
    if (!MakeDib(out.dib, width, height, 24, 0, errors)) return errors;
    std::vector<uint32_t> raster(static_cast<std::size_t>(w) * h);
    m.decoding = true;
    // Asking for a top-left origin makes raster row 0 the top row, which is what the copy through
    // RowFromTop relies on.
    if (!TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
      return Failure(m, IMG_ERR_TRUNCATED, w, h, __LINE__);
    if (m.decodeWarning) return Failure(m, IMG_ERR_COMPRESSION, w, h, __LINE__);
    BYTE* d = out.dib.data();
    for (LONG y = 0; y < height; ++y) {
      BYTE* row = RowFromTop(d, y);
      const uint32_t* src = raster.data() + static_cast<std::size_t>(y) * w;
      for (LONG x = 0; x < width; ++x) {
        // The macros pick each colour out of the packed pixel. Alpha is dropped, as the 24-bit DIB
        // has no place for it.
        row[3 * x] = static_cast<BYTE>(TIFFGetB(src[x]));
        row[3 * x + 1] = static_cast<BYTE>(TIFFGetG(src[x]));
        row[3 * x + 2] = static_cast<BYTE>(TIFFGetR(src[x]));
      }
    }
  }
  // Must run while the page's directory is still the current one.
  out.res = ReadResolution(t);
  NormalizeBilevel(out.dib);
  return 0;
}

// libtiff writes straight into the caller's vector, so a call that fails can leave it changed.
int TiffAppendPage(std::vector<BYTE>& file, const BYTE* d, const ImgResolution& res, int format) {
  using namespace dib;
  if (format != IMG_FORMAT_TIFF && format != IMG_FORMAT_TIFF_G4) return IMG_FAIL(IMG_ERR_BAD_FORMAT_CODE, format, 0);
  MemTiff m;
  m.buffer = &file;
  m.size = file.size();
  // "w" starts a new file with its own header, while "a" keeps the existing pages and links the
  // new directory after them.
  TiffCloser c{OpenMem(m, file.empty() ? "w" : "a")};
  TIFF* t = c.t;
  if (!t) return IMG_FAIL(IMG_ERR_CORRUPT, file.size(), 0);
  const LONG width = Width(d), height = Height(d);
  const int bits = BitCount(d);
  const std::size_t entries = PaletteEntries(d);

  uint16_t photometric;
  // A palette that is an even ramp from black to white needs no colour map in the file. With 16
  // entries the step is 17, so entry 3 must be 51, 51, 51. One-bit pages are left out because
  // their polarity is settled by invert below.
  bool greyRamp = bits > 1 && bits <= 8;
  for (std::size_t i = 0; greyRamp && i < entries; ++i) {
    const BYTE* e = PaletteEntry(d, i);
    BYTE v = static_cast<BYTE>(i * 255 / (entries - 1));
    greyRamp = e[0] == v && e[1] == v && e[2] == v;
  }
  if (bits == 1)
    photometric = PHOTOMETRIC_MINISWHITE;
  else if (bits == 24)
    photometric = PHOTOMETRIC_RGB;
  else
    photometric = greyRamp ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;

  uint16_t compression = COMPRESSION_NONE;
  // Group 4 coding handles only 1-bit pages, so the other depths get LZW under the same format
  // code.
  if (format == IMG_FORMAT_TIFF_G4) compression = bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  // Size, depth and samples must be set before TIFFDefaultStripSize is called below, as it works
  // from the length of a scan line.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits == 24 ? 8 : bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bits == 24 ? 3 : 1));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Matches the DIB, where the leftmost pixel is in the highest bit.
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // G4 pages are one strip, as fax readers expect; others in strips of about 8 KiB.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
               compression == COMPRESSION_CCITTFAX4 ? static_cast<uint32_t>(height) : TIFFDefaultStripSize(t, 0));
  if (photometric == PHOTOMETRIC_PALETTE) {
    // The file's map must have 2^bits entries even when the DIB's palette is shorter. The rest
    // stay 0, which is black.
    std::vector<uint16_t> r(std::size_t{1} << bits), g(r.size()), b(r.size());
    for (std::size_t i = 0; i < entries && i < r.size(); ++i) {
      const BYTE* e = PaletteEntry(d, i);
      // Multiplying by 257 spreads 0 to 255 over 0 to 65535, and TiffDecode's shift by 8 restores
      // the value. Even a component of 1 becomes 257, so a map written here with any nonzero
      // colour is not mistaken for an 8-bit one.
      r[i] = static_cast<uint16_t>(e[2] * 257);
      g[i] = static_cast<uint16_t>(e[1] * 257);
      b[i] = static_cast<uint16_t>(e[0] * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // Without a usable resolution no tag is written, and ReadResolution then returns an empty one.
  if (res.unit != IMG_RES_NONE && res.xNum > 0 && res.yNum > 0) {
    double xd = RatioToDpi(res.xNum, res.xDen, res.unit), yd = RatioToDpi(res.yNum, res.yDen, res.unit);
    if (res.unit == IMG_RES_CENTIMETRE) {
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
      // Turns dots per inch into dots per centimetre: 300 / 2.54 is about 118.11.
      xd /= 2.54;
      yd /= 2.54;
    } else {
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(xd));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(yd));
  }

  // The file's bit 0 is white; which DIB value is white depends on the palette.
  bool invert = false;
  // With the palette {black, white} the brightness test is 0 <= 255, so the bits are flipped and
  // white 1 becomes 0. With {white, black} they are copied as they are. The check on entries keeps
  // the second entry from being read when there is none.
  if (bits == 1) invert = entries >= 2 && Luma(PaletteEntry(d, 0)) <= Luma(PaletteEntry(d, 1));
  // Leaves out row padding, so the copy works for both plain and packed 1-bit DIBs. Ten pixels
  // take 2 bytes in either, though the plain stride is 4.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
  std::vector<BYTE> line(rowBytes);
  for (LONG y = 0; y < height; ++y) {
    const BYTE* row = RowFromTop(d, y);
    if (bits == 24) {
      for (LONG x = 0; x < width; ++x) {
        line[3 * x] = row[3 * x + 2];
        line[3 * x + 1] = row[3 * x + 1];
        line[3 * x + 2] = row[3 * x];
      }
    } else {
      // The row is copied first because the caller's DIB is const and the flip works in place.
      std::memcpy(line.data(), row, rowBytes);
      if (invert)
        for (BYTE& b : line) b = static_cast<BYTE>(~b);
    }
    if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0)
      return Failure(m, IMG_ERR_FILE_WRITE, y, height, __LINE__);
  }
  if (!TIFFWriteDirectory(t)) return IMG_FAIL(IMG_ERR_FILE_WRITE, height, 0);
  // Closed here and not by the guard, since closing can still write and report errors. The test of
  // firstError below has to come after it.
  TIFFClose(c.t);
  // Keeps the guard from closing the handle a second time.
  c.t = nullptr;
  if (!m.firstError.empty()) return IMG_FAIL(IMG_ERR_TIFF_LIBRARY, 0, 0);
  file.resize(m.size);
  return 0;
}

}  // namespace platform::imaging
