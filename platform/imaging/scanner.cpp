/*
 * Drives a scanner through SANE and turns what it delivers into images of this layer. The setters
 * only change process-wide state; nothing reaches a device until an acquisition opens a Session,
 * which starts SANE, opens the device and undoes both when it goes out of scope. Configure then
 * maps the settings onto the options the device offers, which has to happen before ReadPage starts
 * a frame, collects its bytes, builds the bitmap and registers it. The single-page entry point
 * runs this path once, while the file one repeats ReadPage on the same session until the feeder is
 * empty.
 */
#include "platform/imaging/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imaging/image_store.h"

namespace platform::imaging {
namespace {

// Kept between acquisitions until ResetScanSettings assigns a fresh object, so these initialisers
// are also the reset values.
struct ScanSettings {
  LONG contrast = 0, brightness = 0;
  LONG xDpi = 300, yDpi = 300;
  int bits = 1;
  // Indexed by setting code minus IMG_SCAN_LEFT, so the order must follow the enum: IMG_SCAN_TOP
  // is 10, and 10 - 8 = 2 is the third entry. Configure leaves an edge alone while its entry is
  // negative.
  double area[4] = {-1, -1, -1, -1};  // left, right, top, bottom in inches; -1 = the device's own
};

ScanSettings& Settings() {
  static ScanSettings s;
  return s;
}
std::string& DeviceName() {
  static std::string name;
  return name;
}
// Empty until SetScanCancelCheck installs one; calling an empty std::function throws, so ReadPage
// tests it first.
std::function<bool()>& CancelCheck() {
  static std::function<bool()> check;
  return check;
}

bool CaseContains(const std::string& text, const char* part) {
  std::string a = text, b = part;
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

// One open device for the length of one acquisition.
class Session {
 public:
  ~Session() {
    // One cancel ends the whole acquisition; between the pages of a feeder the next start follows EOF directly.
    if (m_handle) {
      sane_cancel(m_handle);
      sane_close(m_handle);
    }
    // Must come after the handle is closed, and only if sane_init succeeded.
    if (m_initialised) sane_exit();
  }

  int Open() {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return IMG_FAIL(IMG_ERR_NO_SCANNER, 0, 0);
    m_initialised = true;
    std::string name = DeviceName();
    if (name.empty()) {
      const SANE_Device** list = nullptr;
      // SANE_TRUE limits the search to directly attached devices; a network scanner has to be
      // named through SetScanDevice. The list ends with a null pointer, so a null first entry
      // means nothing was found.
      if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list || !list[0])
        return IMG_FAIL(IMG_ERR_NO_SCANNER, 0, 0);
      name = list[0]->name;
    }
    SANE_Status st = sane_open(name.c_str(), &m_handle);
    if (st != SANE_STATUS_GOOD) {
      // Keeps the destructor from cancelling and closing a handle that was never opened.
      m_handle = nullptr;
      return IMG_FAIL(IMG_ERR_NO_SCANNER, st, 0);
    }
    return 0;
  }

  SANE_Handle Handle() const { return m_handle; }

  // The option's number and descriptor, or 0 when the device has no such active option.
  int Find(const char* name, const SANE_Option_Descriptor** out) {
    SANE_Int count = 0;
    // Option 0 of a SANE device holds the number of options, itself included, so the others are 1
    // to count - 1.
    if (sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return 0;
    for (SANE_Int i = 1; i < count; ++i) {
      // Looked up afresh on each call and not cached, because setting one option can change which
      // others are active and what they allow.
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, i);
      if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap) &&
          SANE_OPTION_IS_SETTABLE(d->cap)) {
        *out = d;
        return i;
      }
    }
    return 0;
  }

  // Sets a numeric option to the nearest value it allows; false when the device has no such option.
  bool SetNumber(const char* name, double value, int& errors) {
    const SANE_Option_Descriptor* d = nullptr;
    int i = Find(name, &d);
    // A size other than one word means the option holds an array, which a single number cannot
    // fill.
    if (!i || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size != sizeof(SANE_Word)) return false;
    bool fixed = d->type == SANE_TYPE_FIXED;
    auto toValue = [&](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      value = std::clamp(value, toValue(d->constraint.range->min), toValue(d->constraint.range->max));
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list[0] > 0) {
      // word_list[0] is the length and the values start at index 1. With {3, 150, 200, 600} and a
      // request for 300 the distances are 150, 100 and 300, so 200 wins; on a tie the earlier
      // entry stays.
      double best = toValue(d->constraint.word_list[1]);
      for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k) {
        double v = toValue(d->constraint.word_list[k]);
        if (std::fabs(v - value) < std::fabs(best - value)) best = v;
      }
      value = best;
    }
    // A fixed-point word has 16 fraction bits, so 215.9 survives almost exactly, while an integer
    // option gets 216.
    SANE_Word w = fixed ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
    SANE_Status st = sane_control_option(m_handle, i, SANE_ACTION_SET_VALUE, &w, nullptr);
    // Only a refused value adds to errors. A missing option just yields false, which lets callers
    // try an alternative without failing the scan.
    if (st != SANE_STATUS_GOOD) errors += IMG_FAIL(IMG_ERR_SCANNER_OPTION, i, st);
    return st == SANE_STATUS_GOOD;
  }

  double GetNumber(const char* name, double fallback) {
    const SANE_Option_Descriptor* d = nullptr;
    int i = Find(name, &d);
    if (!i || d->size != sizeof(SANE_Word)) return fallback;
    SANE_Word w = 0;
    if (sane_control_option(m_handle, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return fallback;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
  }

  // Sets a string option to the first allowed entry that contains one of the parts, in the order given.
  bool SetChoice(const char* name, std::initializer_list<const char*> parts, int& errors) {
    const SANE_Option_Descriptor* d = nullptr;
    int i = Find(name, &d);
    if (!i || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return false;
    // The parts form the outer loop, so their order outranks the device's: given "feeder", "adf"
    // and a device list of "Flatbed", "ADF Front", "ADF Duplex", nothing contains "feeder", and
    // "adf" then picks "ADF Front".
    for (const char* part : parts)
      for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
        if (CaseContains(*s, part)) {
          // The buffer has the option's full size. Zero-filling it and copying at most size - 1
          // characters guarantees the terminating null.
          std::vector<char> value(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), 0);
          std::strncpy(value.data(), *s, value.size() - 1);
          SANE_Status st = sane_control_option(m_handle, i, SANE_ACTION_SET_VALUE, value.data(), nullptr);
          if (st != SANE_STATUS_GOOD) errors += IMG_FAIL(IMG_ERR_SCANNER_OPTION, i, st);
          return st == SANE_STATUS_GOOD;
        }
    return false;
  }

 private:
  SANE_Handle m_handle = nullptr;
  bool m_initialised = false;
};

// Tone settings run -1000..1000; a device range that starts at 0 takes them scaled onto it.
void SetTone(Session& s, const char* name, LONG value, int& errors) {
  const SANE_Option_Descriptor* d = nullptr;
  if (!s.Find(name, &d) || d->constraint_type != SANE_CONSTRAINT_RANGE) {
    if (d) s.SetNumber(name, value / 10.0, errors);
    return;
  }
  bool fixed = d->type == SANE_TYPE_FIXED;
  double lo = fixed ? SANE_UNFIX(d->constraint.range->min) : d->constraint.range->min;
  double hi = fixed ? SANE_UNFIX(d->constraint.range->max) : d->constraint.range->max;
  // On a range of 0 to 255 a neutral 0 becomes 255 * 1000 / 2000 = 127.5, the middle, and 1000
  // becomes 255. A range reaching below zero is taken as percent: 500 becomes 50, and SetNumber
  // clamps what lies outside.
  double v = lo < 0 ? value / 10.0 : lo + (hi - lo) * (value + 1000) / 2000.0;
  s.SetNumber(name, v, errors);
}

// Returns 0 or the sum of the refusals; options the device lacks are passed over. Source and mode
// go first because they can decide which other options are active and what ranges those have.
int Configure(Session& s, bool feeder) {
  int errors = 0;
  const ScanSettings& cfg = Settings();
  if (feeder) s.SetChoice(SANE_NAME_SCAN_SOURCE, {"feeder", "adf", "automatic"}, errors);
  if (cfg.bits == 1) {
    // Without a line art mode, grey at a depth of 1 bit is tried instead.
    if (!s.SetChoice(SANE_NAME_SCAN_MODE, {"lineart", "binary"}, errors)) {
      s.SetChoice(SANE_NAME_SCAN_MODE, {"gray", "grey"}, errors);
      s.SetNumber(SANE_NAME_BIT_DEPTH, 1, errors);
    }
  } else if (cfg.bits == 8) {
    s.SetChoice(SANE_NAME_SCAN_MODE, {"gray", "grey"}, errors);
    s.SetNumber(SANE_NAME_BIT_DEPTH, 8, errors);
  } else {
    s.SetChoice(SANE_NAME_SCAN_MODE, {"color", "colour"}, errors);
    s.SetNumber(SANE_NAME_BIT_DEPTH, 8, errors);
  }
  // The first axis that cannot be set ends the test, and the common resolution option then gets
  // the horizontal value.
  if (!s.SetNumber(SANE_NAME_SCAN_X_RESOLUTION, cfg.xDpi, errors) ||
      !s.SetNumber(SANE_NAME_SCAN_Y_RESOLUTION, cfg.yDpi, errors))
    s.SetNumber(SANE_NAME_SCAN_RESOLUTION, cfg.xDpi, errors);
  // Area corners in millimetres.
  const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_Y};
  // The far corner first, so that the near one is never past it.
  for (int k : {1, 3, 0, 2})
    if (cfg.area[k] >= 0) s.SetNumber(names[k], cfg.area[k] * 25.4, errors);
  SetTone(s, SANE_NAME_BRIGHTNESS, cfg.brightness, errors);
  SetTone(s, SANE_NAME_CONTRAST, cfg.contrast, errors);
  return errors;
}

// Stops the frame being read. Cancelling is asynchronous: the device goes on delivering until a read reports
// the cancel, and a device left with undelivered data can block the next call.
void CancelFrame(Session& s, std::vector<BYTE>& buffer) {
  sane_cancel(s.Handle());
  SANE_Int got = 0;
  // The cap of 1 << 20 reads ends the drain even if the device keeps reporting good data. The
  // bytes read here are dropped.
  for (int reads = 0; reads < 1 << 20; ++reads)
    if (sane_read(s.Handle(), buffer.data(), static_cast<SANE_Int>(buffer.size()), &got) != SANE_STATUS_GOOD) break;
}

// Reads one frame into a new image. cancelCode is the code a user's cancel reports.
int ReadPage(Session& s, HIMAGE* out, int cancelCode, bool* noDocuments) {
  int errors = 0;
  *out = 0;
  // Once this succeeds a frame is pending, so later exits go through CancelFrame unless the device
  // itself has reported the cancel or the end of the frame.
  SANE_Status st = sane_start(s.Handle());
  if (st == SANE_STATUS_NO_DOCS) {
    // The flag lets ImgScanAcquireToFile tell the normal end of a stack from a feeder that was
    // empty at the start.
    if (noDocuments) *noDocuments = true;
    return IMG_FAIL(IMG_ERR_FEEDER_EMPTY, st, 0);
  }
  if (st == SANE_STATUS_CANCELLED) return IMG_FAIL(cancelCode, st, 0);
  if (st != SANE_STATUS_GOOD) return IMG_FAIL(IMG_ERR_SCANNER_IO, st, 0);
  std::vector<BYTE> buffer(64 * 1024);
  SANE_Parameters p{};
  if (sane_get_parameters(s.Handle(), &p) != SANE_STATUS_GOOD) {
    CancelFrame(s, buffer);
    return IMG_FAIL(IMG_ERR_SCANNER_IO, 0, 0);
  }
  const bool grey = p.format == SANE_FRAME_GRAY, rgb = p.format == SANE_FRAME_RGB;
  // Rejects formats the loops below cannot unpack, including colour sent as one frame per channel.
  // A line must also hold its own pixels: 2480 RGB pixels at depth 8 need 59520 bits, so
  // bytes_per_line must be at least 7440.
  if ((!grey && !rgb) || (p.depth != 1 && p.depth != 8 && p.depth != 16) || (rgb && p.depth == 1) ||
      p.pixels_per_line <= 0 || p.bytes_per_line <= 0 ||
      static_cast<long long>(p.bytes_per_line) * 8 <
          static_cast<long long>(p.pixels_per_line) * p.depth * (rgb ? 3 : 1)) {
    CancelFrame(s, buffer);
    return IMG_FAIL(IMG_ERR_UNSUPPORTED, p.format, p.depth);
  }
  // Read everything; a hand scanner does not know its line count in advance.
  std::vector<BYTE> data;
  for (;;) {
    if (CancelCheck() && CancelCheck()()) {
      CancelFrame(s, buffer);
      return IMG_FAIL(cancelCode, data.size(), 0);
    }
    SANE_Int got = 0;
    st = sane_read(s.Handle(), buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
    if (st == SANE_STATUS_EOF) break;
    if (st == SANE_STATUS_CANCELLED) return IMG_FAIL(cancelCode, data.size(), 0);
    if (st != SANE_STATUS_GOOD) {
      CancelFrame(s, buffer);
      return IMG_FAIL(IMG_ERR_SCANNER_IO, st, data.size());
    }
    // Checked before the append, so data stays within MaxImageBytes() however long the page turns
    // out to be.
    if (data.size() + static_cast<std::size_t>(got) > MaxImageBytes()) {
      CancelFrame(s, buffer);
      return IMG_FAIL(IMG_ERR_TOO_LARGE, data.size(), MaxImageBytes());
    }
    data.insert(data.end(), buffer.begin(), buffer.begin() + got);
  }
  const LONG width = p.pixels_per_line;
  // Derived from what arrived, not from the announced line count. The division drops an incomplete
  // last line: 10000 bytes at 3000 per line give 3 rows.
  const LONG height = static_cast<LONG>(data.size() / static_cast<std::size_t>(p.bytes_per_line));
  if (height <= 0) return IMG_FAIL(IMG_ERR_SCANNER_IO, data.size(), p.bytes_per_line);
  const int bits = grey ? (p.depth == 1 ? 1 : 8) : 24;
  auto img = std::make_unique<Image>();
  std::size_t entries = bits <= 8 ? (std::size_t{1} << bits) : 0;
  if (!MakeDib(img->dib, width, height, bits, entries, errors)) return errors;
  BYTE* d = img->Dib();
  SetGreyPalette(d, entries);
  const int step = p.depth == 16 ? 2 : 1;
  for (LONG y = 0; y < height; ++y) {
    const BYTE* line = data.data() + static_cast<std::size_t>(y) * p.bytes_per_line;
    BYTE* row = dib::RowFromTop(d, y);
    if (bits == 1) {
      // A set bit is black in a scanner's line art and white in this layer's pages.
      for (std::size_t i = 0; i < dib::PackedStride(width); ++i) row[i] = static_cast<BYTE>(~line[i]);
    } else if (bits == 8) {
      // Of 16-bit samples (host byte order) the high byte is kept.
      for (LONG x = 0; x < width; ++x)
        row[x] = step == 2 ? static_cast<BYTE>((line[2 * x] | (line[2 * x + 1] << 8)) >> 8) : line[x];
    } else {
      for (LONG x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          // Samples arrive red, green, blue and are stored blue first, hence 2 - c. For x = 1, c =
          // 0 at 16 bits, at is 3 * 2 = 6 and the value lands in row[5].
          std::size_t at = (static_cast<std::size_t>(x) * 3 + c) * step;
          BYTE v = step == 2 ? static_cast<BYTE>((line[at] | (line[at + 1] << 8)) >> 8) : line[at];
          row[3 * x + 2 - c] = v;
        }
    }
  }
  // Asks the device what it really uses, since SetNumber may have settled for a neighbouring
  // value. The per-axis option comes first, then the common one, then the setting.
  double xDpi = s.GetNumber(SANE_NAME_SCAN_X_RESOLUTION, s.GetNumber(SANE_NAME_SCAN_RESOLUTION, Settings().xDpi));
  double yDpi = s.GetNumber(SANE_NAME_SCAN_Y_RESOLUTION, s.GetNumber(SANE_NAME_SCAN_RESOLUTION, Settings().yDpi));
  img->res = InchResolution(xDpi, yDpi);
  ApplyResolutionToHeader(*img);
  ToPacked(*img);
  *out = AddImage(std::move(img));
  return 0;
}

}  // namespace

void SetScanDevice(const std::string& name) { DeviceName() = name; }
void SetScanCancelCheck(std::function<bool()> check) { CancelCheck() = std::move(check); }
void ResetScanSettings() { Settings() = ScanSettings{}; }

}  // namespace platform::imaging

using namespace platform::imaging;

int ImgScanAcquire(ImgWindow, int, HIMAGE* out) {
  if (!out) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, 0, 0);
  *out = 0;
  Session s;
  if (int e = s.Open()) return e;
  if (int e = Configure(s, false)) return e;
  return ReadPage(s, out, IMG_ERR_SCAN_CANCELLED, nullptr);
}

int ImgScanAcquireToFile(ImgWindow, const char* path, int format, int reserved) {
  if (!path || !*path || reserved != 0) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, reserved, 0);
  if (format != IMG_FORMAT_TIFF && format != IMG_FORMAT_TIFF_G4) return IMG_FAIL(IMG_ERR_BAD_FORMAT_CODE, format, 0);
  Session s;
  if (int e = s.Open()) return e;
  int errors = 0;
  // Decides whether the loop below goes past one page. An error here means a feeder is offered but
  // could not be selected, and that ends the call.
  bool feeder = s.SetChoice(SANE_NAME_SCAN_SOURCE, {"feeder", "adf", "automatic"}, errors);
  if (errors) return errors;
  if (int e = Configure(s, feeder)) return e;
  for (int pages = 0;; ++pages) {
    HIMAGE page = 0;
    bool noDocuments = false;
    int e = ReadPage(s, &page, pages == 0 ? IMG_ERR_SCAN_CANCELLED : IMG_ERR_INTERRUPTED, &noDocuments);
    if (noDocuments && pages > 0) {
      // ReadPage has reported the empty feeder as a failure; after at least one page it is the
      // normal end, so the record is cleared.
      ImgClearErrors();
      return 0;
    }
    if (e) return e;
    e = ImgSave(page, path, format);
    // Deleted before the save result is looked at, so a failed save does not leave the image
    // behind.
    ImgDelete(page);
    if (e) return e;
    if (!feeder) return 0;
  }
}

int ImgScanSetSetting(int code, LONG value) {
  ScanSettings& s = Settings();
  switch (code) {
    case IMG_SCAN_CONTRAST:
    case IMG_SCAN_BRIGHTNESS:
      if (value < -1000 || value > 1000) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, code, value);
      (code == IMG_SCAN_CONTRAST ? s.contrast : s.brightness) = value;
      return 0;
    case IMG_SCAN_X_RESOLUTION:
    case IMG_SCAN_Y_RESOLUTION:
      if (value < 1 || value > 19200) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, code, value);
      (code == IMG_SCAN_X_RESOLUTION ? s.xDpi : s.yDpi) = value;
      return 0;
    case IMG_SCAN_BITS:
      // Configure treats whatever is neither 1 nor 8 as colour, so other depths have to be stopped
      // here.
      if (value != 1 && value != 8 && value != 24) return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, code, value);
      s.bits = static_cast<int>(value);
      return 0;
    default:
      return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, code, value);
  }
}

int ImgScanSetArea(int code, double inches) {
  if (code < IMG_SCAN_LEFT || code > IMG_SCAN_BOTTOM || !std::isfinite(inches) || inches < 0 || inches > 100)
    return IMG_FAIL(IMG_ERR_BAD_ARGUMENT, code, static_cast<long>(inches));
  Settings().area[code - IMG_SCAN_LEFT] = inches;
  return 0;
}
