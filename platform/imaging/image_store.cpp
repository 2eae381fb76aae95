// Image objects, their packed DIBs, the two 1-bit forms and resolution.
#include "platform/imaging/image_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace platform::imaging {
namespace {

// Owns the images; callers hold plain numbers. Each image is a separate heap object, so an Image
// pointer survives other images being added or removed and dies when its own entry is erased.
struct Registry {
  std::unordered_map<HIMAGE, std::unique_ptr<Image>> images;
  HIMAGE next = 1;
};

Registry& Images() {
  static Registry r;
  return r;
}

// 256 MiB holds a 24-bit page of 11 x 17 inches at 1200 dpi with room to spare.
constexpr std::size_t kDefaultMaxImageBytes = std::size_t{256} << 20;
std::size_t g_maxImageBytes = kDefaultMaxImageBytes;

// Holds the last DIB copied while no handler is set. With a handler set, ImgCopyToClipboard
// empties it instead.
std::vector<BYTE>& ClipboardSlot() {
  static std::vector<BYTE> slot;
  return slot;
}
std::function<bool(const std::vector<BYTE>&)>& ClipboardHandler() {
  static std::function<bool(const std::vector<BYTE>&)> handler;
  return handler;
}

LONG Gcd(LONG a, LONG b) { return std::gcd(a, b); }

}  // namespace

Image* FindImage(HIMAGE h) {
  auto& r = Images();
  auto it = r.images.find(h);
  return it == r.images.end() ? nullptr : it->second.get();
}

// Adds to errors instead of setting it, so one counter can collect failures over several steps.
// Callers return that counter when they get null.
Image* ImageOrFail(HIMAGE h, int& errors) {
  Image* img = FindImage(h);
  if (!img) errors += IMG_FAIL(IMG_ERR_BAD_HANDLE, h, 0);
  return img;
}

HIMAGE AddImage(std::unique_ptr<Image> image) {
  auto& r = Images();
  while (r.next == 0 || r.images.count(r.next)) ++r.next;
  // Handles count upwards, so a deleted handle is not reissued soon and stale ones tend to be
  // caught. Once the counter wraps, the loop above skips 0, which means "no image", and numbers
  // still in use.
  HIMAGE h = r.next++;
  r.images.emplace(h, std::move(image));
  return h;
}

bool MakeDib(std::vector<BYTE>& out, LONG width, LONG height, int bits, std::size_t paletteEntries, int& errors) {
  if (width <= 0 || height <= 0) {
    errors += IMG_FAIL(IMG_ERR_BAD_ARGUMENT, width, height);
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    errors += IMG_FAIL(IMG_ERR_BAD_DEPTH, bits, 0);
    return false;
  }
  // Both sides below 2^20 keep every product below in 64 bits; the byte limit then decides.
  constexpr LONG kMaxSide = 1 << 20;
  // The clamped sides are used for the size alone; a side that was clamped is refused just below,
  // so the shortened result never reaches a buffer. The largest product is 3 MiB x 2^20, about
  // 2^42.
  std::size_t stride = dib::PlainStride(std::min(width, kMaxSide), bits);
  std::size_t rows = static_cast<std::size_t>(std::min(height, kMaxSide));
  std::size_t total = dib::kHeaderSize + paletteEntries * dib::kPaletteEntrySize + stride * rows;
  if (width >= kMaxSide || height >= kMaxSide || total > g_maxImageBytes) {
    errors += IMG_FAIL(IMG_ERR_TOO_LARGE, width, height);
    return false;
  }
  try {
    // Zero filling leaves the pixels at value 0 and the header fields not written below at 0,
    // including the resolution.
    out.assign(total, 0);
  } catch (const std::bad_alloc&) {
    errors += IMG_FAIL(IMG_ERR_NO_MEMORY, width, height);
    return false;
  }
  BYTE* d = out.data();
  dib::WriteDword(d + dib::kOffSize, dib::kHeaderSize);
  dib::SetWidth(d, width);
  dib::SetHeight(d, height);
  dib::WriteWord(d + dib::kOffPlanes, 1);
  dib::WriteWord(d + dib::kOffBitCount, static_cast<WORD>(bits));
  dib::SetCompression(d, dib::kCompressionNone);
  dib::SetSizeImage(d, static_cast<DWORD>(stride * rows));
  dib::WriteDword(d + dib::kOffClrUsed, static_cast<DWORD>(paletteEntries));
  return true;
}

void SetPaletteColour(BYTE* d, std::size_t index, BYTE red, BYTE green, BYTE blue) {
  BYTE* e = dib::PaletteEntry(d, index);
  e[0] = blue;
  e[1] = green;
  e[2] = red;
  e[3] = 0;
}

void SetGreyPalette(BYTE* d, std::size_t entries) {
  for (std::size_t i = 0; i < entries; ++i) {
    // Spreads the entries evenly from 0 to 255: two entries give black and white, sixteen give
    // steps of 17, and 256 give i itself. The test for a single entry avoids dividing by zero.
    BYTE v = static_cast<BYTE>(entries > 1 ? i * 255 / (entries - 1) : 0);
    SetPaletteColour(d, i, v, v, v);
  }
}

// Packed rows run top to bottom without padding; plain rows bottom to top padded to 4 bytes.
void ToPlain(Image& image) {
  // Other depths are not packed and return here, so callers may pass any image. A conversion
  // replaces the DIB buffer, which invalidates pointers from ImgGetDib and ImgGetBits.
  if (!image.Packed()) return;
  const BYTE* d = image.Dib();
  LONG w = image.Width(), h = image.Height();
  std::size_t off = dib::BitsOffset(d), packed = dib::PackedStride(w), plain = dib::PlainStride(w, 1);
  std::vector<BYTE> out(off + plain * static_cast<std::size_t>(h), 0);
  // The header and palette go over unchanged; the compression mark and image size are corrected
  // after the rows are in place. Readers pick the row order from that mark, so it must change
  // together with the rows.
  std::memcpy(out.data(), d, off);
  for (LONG y = 0; y < h; ++y)
    std::memcpy(out.data() + off + static_cast<std::size_t>(h - 1 - y) * plain, d + off + y * packed, packed);
  dib::SetCompression(out.data(), dib::kCompressionNone);
  dib::SetSizeImage(out.data(), static_cast<DWORD>(plain * static_cast<std::size_t>(h)));
  image.dib.swap(out);
}

void ToPacked(Image& image) {
  if (image.Bits() != 1 || image.Packed()) return;
  const BYTE* d = image.Dib();
  LONG w = image.Width(), h = image.Height();
  std::size_t off = dib::BitsOffset(d), packed = dib::PackedStride(w), plain = dib::PlainStride(w, 1);
  std::vector<BYTE> out(off + packed * static_cast<std::size_t>(h), 0);
  std::memcpy(out.data(), d, off);
  // Bits past the width are cleared so that two packed images of equal pixels are equal bytes.
  BYTE lastMask = static_cast<BYTE>(w % 8 == 0 ? 0xFF : (0xFF << (8 - w % 8)));
  for (LONG y = 0; y < h; ++y) {
    BYTE* row = out.data() + off + y * packed;
    // For a width of 10, a packed row takes 2 bytes and a plain one 4. The last plain row becomes
    // the first packed one, its padding is left behind, and the mask 0xC0 keeps the two pixels in
    // the final byte.
    std::memcpy(row, d + off + static_cast<std::size_t>(h - 1 - y) * plain, packed);
    row[packed - 1] &= lastMask;
  }
  dib::SetCompression(out.data(), dib::kCompressionPacked1);
  dib::SetSizeImage(out.data(), static_cast<DWORD>(packed * static_cast<std::size_t>(h)));
  image.dib.swap(out);
}

// Adding 500 rounds to the nearest level. The argument points at blue, green, red bytes, the order
// of both palette entries and 24-bit pixels.
static int Luma(const BYTE* bgr) { return (bgr[2] * 299 + bgr[1] * 587 + bgr[0] * 114 + 500) / 1000; }

void NormalizeBilevel(std::vector<BYTE>& bytes) {
  BYTE* d = bytes.data();
  if (dib::BitCount(d) != 1) return;
  std::size_t entries = dib::PaletteEntries(d);
  int l0 = entries > 0 ? Luma(dib::PaletteEntry(d, 0)) : 0;
  int l1 = entries > 1 ? Luma(dib::PaletteEntry(d, 1)) : 255;
  if (entries < 2) {
    // A palette of one entry cannot say what a set bit is; such a file gets the usual pair.
    dib::WriteDword(d + dib::kOffClrUsed, 2);
  }
  // With white as entry 0 and black as entry 1, flipping the bits and then writing the pair black,
  // white leaves the picture looking the same. Other colour pairs lose their colours but keep
  // which one is lighter. Equal brightness is not flipped.
  if (entries >= 2 && l0 > l1) {
    std::size_t off = dib::BitsOffset(d);
    for (std::size_t i = off; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(~bytes[i]);
  }
  if (entries >= 2 || dib::PaletteEntries(d) == 2) {
    SetPaletteColour(d, 0, 0, 0, 0);
    SetPaletteColour(d, 1, 255, 255, 255);
  }
}

int PixelLuminance(const BYTE* d, LONG x, LONG y) {
  // RowFromTop finds row y counted from the top, so the code below need not care about the row
  // order.
  const BYTE* row = dib::RowFromTop(d, y);
  int bits = dib::BitCount(d);
  std::size_t entries = dib::PaletteEntries(d);
  auto paletteLuma = [&](std::size_t i) { return i < entries ? Luma(dib::PaletteEntry(d, i)) : 0; };
  switch (bits) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. At 4 bits,
      // even x is likewise the high half of the byte.
      return paletteLuma((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
      return paletteLuma((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
    case 8:
      return paletteLuma(row[x]);
    default:
      return Luma(row + 3 * x);
  }
}

// Returns 0 for a ratio that gives no usable resolution: a denominator of 0 or less, or a unit
// outside the list. For example, 11811 per metre times 0.0254 is just under 300 dpi.
double RatioToDpi(LONG num, LONG den, int unit) {
  if (den <= 0) return 0;
  double v = static_cast<double>(num) / den;
  switch (unit) {
    case IMG_RES_METRE:
      return v * 0.0254;
    case IMG_RES_INCH:
      return v;
    case IMG_RES_CENTIMETRE:
      return v * 2.54;
    case IMG_RES_TEN_INCHES:
      return v * 0.1;
    case IMG_RES_DECIMETRE:
      return v * 0.254;
    default:
      return 0;
  }
}

void ApplyResolutionToHeader(Image& image) {
  const double kInchesPerMetre = 39.37007874015748;
  double x = RatioToDpi(image.res.xNum, image.res.xDen, image.res.unit) * kInchesPerMetre;
  double y = RatioToDpi(image.res.yNum, image.res.yDen, image.res.unit) * kInchesPerMetre;
  // Adding 0.5 rounds, so 300 dpi is stored as 11811 and 96 dpi as 3780. The clamp keeps the
  // conversion to LONG within range, and an unknown resolution is written as 0.
  dib::SetXPelsPerMeter(image.Dib(), static_cast<LONG>(std::clamp(x + 0.5, 0.0, 2.0e9)));
  dib::SetYPelsPerMeter(image.Dib(), static_cast<LONG>(std::clamp(y + 0.5, 0.0, 2.0e9)));
}

ImgResolution InchResolution(double xDpi, double yDpi) {
  // Hundredths of a dot per inch are kept; the ratio is reduced.
  auto ratio = [](double v, LONG& num, LONG& den) {
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // The upper limit keeps v * 100 within a LONG.
    if (!(v > 0) || v > 1.0e6) {
      num = 0;
      den = 1;
      return;
    }
    // 203.2 dpi becomes 20320 / 100, reduced by 20 to 1016 / 5. A value that rounds to 0 is
    // reduced to 0 / 1.
    num = static_cast<LONG>(std::lround(v * 100));
    den = 100;
    LONG g = Gcd(num, den);
    if (g > 1) {
      num /= g;
      den /= g;
    }
  };
  ImgResolution r;
  r.unit = IMG_RES_INCH;
  ratio(xDpi, r.xNum, r.xDen);
  ratio(yDpi, r.yNum, r.yDen);
  // The unit is dropped only when both directions are unknown; one known direction keeps inches,
  // with 0 for the other.
  if (r.xNum == 0 && r.yNum == 0) r.unit = IMG_RES_NONE;
  return r;
}

std::size_t MaxImageBytes() { return g_maxImageBytes; }
// 0 restores the default. Images already stored are not measured against a lowered limit.
void SetMaxImageBytes(std::size_t bytes) { g_maxImageBytes = bytes ? bytes : kDefaultMaxImageBytes; }
std::size_t LiveImageCount() { return Images().images.size(); }

void ResetForTests() {
  // The handle counter is left running, so handles from before the reset are not soon given to new
  // images.
  Images().images.clear();
  ImgClearErrors();
  ClipboardSlot().clear();
  ClipboardHandler() = nullptr;
  g_maxImageBytes = kDefaultMaxImageBytes;
}

void SetClipboardHandler(std::function<bool(const std::vector<BYTE>&)> handler) {
  ClipboardHandler() = std::move(handler);
}
const std::vector<BYTE>& ClipboardDib() { return ClipboardSlot(); }

}  // namespace platform::imaging

using namespace platform::imaging;

BOOL ImgIsValid(HIMAGE image) { return FindImage(image) != nullptr; }

int ImgDelete(HIMAGE image) {
  int errors = 0;
  if (!ImageOrFail(image, errors)) return errors;
  Images().images.erase(image);
  return 0;
}

int ImgCreate(LONG width, LONG height, int bits, const BYTE* source, HIMAGE* out) {
  int errors = 0;
  // A null out is refused before anything is built. Zeroing the handle next means that a failed
  // call leaves 0, not an old handle.
  if (!out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *out = 0;
  auto img = std::make_unique<Image>();
  // With a source, the width, height and bits arguments are ignored and the rows keep the form
  // they came in; a plain 1-bit DIB is not packed here. The header is checked before the total
  // size is worked out from it, and the limit is applied before copying.
  if (source) {
    int check = dib::CheckHeader(source);
    if (check != IMG_SUCCESS) return IMG_FAIL(check, dib::Width(source), dib::BitCount(source));
    std::size_t total = dib::TotalSize(source);
    if (total > g_maxImageBytes) return IMG_FAIL(IMG_ERR_TOO_LARGE, dib::Width(source), dib::Height(source));
    img->dib.assign(source, source + total);
    dib::SetSizeImage(img->Dib(), static_cast<DWORD>(total - dib::BitsOffset(source)));
    LONG xp = dib::XPelsPerMeter(source), yp = dib::YPelsPerMeter(source);
    // Resolution in a DIB header is per metre. One known direction is enough to take it over, with
    // negatives turned into 0; if neither is positive, the image keeps its default resolution.
    if (xp > 0 || yp > 0) img->res = {std::max(xp, 0), 1, std::max(yp, 0), 1, IMG_RES_METRE};
  } else {
    std::size_t entries = bits <= 8 ? (std::size_t{1} << bits) : 0;
    if (!MakeDib(img->dib, width, height, bits, entries, errors)) return errors;
    // Pixels are zero and entry 0 is black, so a new image starts black at each depth, 24 bits
    // included.
    SetGreyPalette(img->Dib(), entries);
    ToPacked(*img);
  }
  *out = AddImage(std::move(img));
  return 0;
}

int ImgGetSize(HIMAGE image, LONG* width, LONG* height, int* bits) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (width) *width = img->Width();
  if (height) *height = img->Height();
  if (bits) *bits = img->Bits();
  return 0;
}

// Lends the stored buffer instead of a copy, so writes change the image. ImgDelete, ImgExpandRows
// and ImgCompactRows can each invalidate the pointer; fetch it again after them.
int ImgGetDib(HIMAGE image, BYTE** out) {
  int errors = 0;
  if (!out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *out = nullptr;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  *out = img->Dib();
  return 0;
}

int ImgGetDibSize(HIMAGE image, std::size_t* bytes) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (bytes) *bytes = img->dib.size();
  return 0;
}

int ImgGetBits(HIMAGE image, BYTE** out) {
  int errors = 0;
  if (!out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *out = nullptr;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  *out = img->Dib() + dib::BitsOffset(img->Dib());
  return 0;
}

// Takes blue, green, red, while SetPaletteColour takes red, green, blue, hence the changed order
// in the call. 24-bit images made by ImgCreate have no palette, so any index fails for them.
int ImgSetPaletteEntry(HIMAGE image, int index, BYTE blue, BYTE green, BYTE red) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (index < 0 || static_cast<std::size_t>(index) >= dib::PaletteEntries(img->Dib()))
    return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, index, dib::PaletteEntries(img->Dib()));
  SetPaletteColour(img->Dib(), static_cast<std::size_t>(index), red, green, blue);
  return 0;
}

int ImgExpandRows(HIMAGE image) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  ToPlain(*img);
  return 0;
}

int ImgCompactRows(HIMAGE image) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  ToPacked(*img);
  return 0;
}

// Looks the handle up without ImageOrFail, so a bad handle gives FALSE and no error entry.
BOOL ImgIsPacked(HIMAGE image) {
  Image* img = FindImage(image);
  return img && img->Packed();
}

int ImgGetResolution(HIMAGE image, ImgResolution* out) {
  int errors = 0;
  if (!out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  *out = img->res;
  return 0;
}

int ImgSetResolution(HIMAGE image, const ImgResolution& res) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  // A numerator of 0 is allowed and means unknown, but denominators must be positive. Nothing is
  // stored unless all the values pass, so the image and its header stay in step.
  if (res.xDen <= 0 || res.yDen <= 0 || res.xNum < 0 || res.yNum < 0 || res.unit < IMG_RES_NONE ||
      res.unit > IMG_RES_DECIMETRE)
    return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, res.unit, res.xDen);
  img->res = res;
  ApplyResolutionToHeader(*img);
  return 0;
}

// Truncates where ApplyResolutionToHeader rounds: 96 dpi gives 3779 here and 3780 there.
LONG ImgDpiToPpm(LONG dpi) { return static_cast<LONG>(dpi * 39.37007874015748); }

int ImgCopyToClipboard(HIMAGE image, int reserved) {
  int errors = 0;
  Image* img = ImageOrFail(image, errors);
  if (!img) return errors;
  if (reserved != 0) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, reserved, 0);
  // Works on a copy so that the clipboard gets plain rows while the stored image keeps its own
  // form.
  Image copy = *img;
  ToPlain(copy);
  auto& handler = ClipboardHandler();
  if (handler) {
    // Emptied before the handler runs, so ClipboardDib returns no earlier picture, even if the
    // handler then refuses the new one.
    ClipboardSlot().clear();
    if (!handler(copy.dib)) return IMG_FAIL(IMG_ERR_FAILURE, 0, 0);
  } else {
    ClipboardSlot() = std::move(copy.dib);
  }
  return 0;
}
