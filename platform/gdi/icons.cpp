/*
 * Keeps icons in one process-wide map and hands out their map keys as handles. Standard icons are
 * painted on first request, while numbered ones are decoded from embedded PNG data. Reading an
 * image or drawing it looks the handle up again, so an icon has to go through one of the two
 * loaders first.
 */
#include <map>
#include <memory>

#include "platform/gdi/dc.h"
#include "platform/text/resource_table.h"

namespace {

struct Icon {
  platform::gdi::RasterImage image;
  std::vector<BYTE> alpha;  // 0 transparent, else drawn
};

// Nothing erases entries and each Icon sits behind its own pointer, so image addresses given out
// by IconImage stay good as the map grows.
std::map<std::uintptr_t, std::unique_ptr<Icon>>& Icons() {
  static std::map<std::uintptr_t, std::unique_ptr<Icon>> icons;
  return icons;
}

// The four message-box icons, drawn on a 32 x 32 cell: a disc or triangle with its sign.
std::unique_ptr<Icon> DrawStandard(UINT id) {
  auto icon = std::make_unique<Icon>();
  // Magenta marks the untouched background: pixels still exactly this colour at the end get alpha
  // 0, so no fill or sign may use it.
  auto img = std::make_shared<platform::gdi::RasterImage>(32, 32, 24, RGB(255, 0, 255));
  CDC dc;
  dc.AttachImage(img);
  COLORREF fill = RGB(0, 90, 200);
  const char* sign = "i";
  if (id == IDI_HAND) fill = RGB(200, 30, 30), sign = "X";
  if (id == IDI_QUESTION) sign = "?";
  CBrush brush(fill);
  CPen pen(PS_SOLID, 0, fill);
  dc.SelectObject(&brush);
  dc.SelectObject(&pen);
  if (id == IDI_EXCLAMATION) {
    fill = RGB(240, 200, 0);
    CBrush yellow(fill);
    dc.SelectObject(&yellow);
    const POINT tri[] = {{16, 1}, {31, 30}, {1, 30}};
    dc.Polygon(tri, 3);
    sign = "!";
  } else if (id != IDI_APPLICATION) {
    dc.Ellipse(1, 1, 31, 31);
  } else {
    dc.Rectangle(2, 4, 30, 28);
    sign = "";
  }
  CFont font;
  font.CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  dc.SelectObject(&font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(id == IDI_EXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255));
  dc.SetTextAlign(TA_CENTER | TA_BASELINE);
  dc.TextOut(16, 24, sign);
  icon->image = *img;
  icon->alpha.resize(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) icon->alpha[static_cast<std::size_t>(y) * 32 + x] = img->Get(x, y) == RGB(255, 0, 255) ? 0 : 255;
  return icon;
}

// The handle is a number in pointer form and must not be dereferenced.
HICON HandleOf(std::uintptr_t key) { return reinterpret_cast<HICON>(key); }

}  // namespace

HICON LoadStandardIcon(UINT id) {
  if (id < IDI_APPLICATION || id > IDI_ASTERISK) return nullptr;
  // The bits above the low 32 keep the two loaders' keys apart and the handle non-null: resource
  // 5, for example, becomes 0x100000005 in LoadIcon.
  const std::uintptr_t key = 0x200000000ULL | id;
  auto& icons = Icons();
  if (!icons.count(key)) icons[key] = DrawStandard(id);
  return HandleOf(key);
}

HICON LoadIcon(UINT resourceId) {
  const std::uintptr_t key = 0x100000000ULL | resourceId;
  auto& icons = Icons();
  if (icons.count(key)) return HandleOf(key);
  const auto* f = platform::resources::FindEmbeddedFile("icons", std::to_string(resourceId));
  if (!f) return nullptr;
  auto icon = std::make_unique<Icon>();
  // A failed decode returns before the map is touched, so the next call tries again.
  if (!icon->image.ReadPngMemory(f->data, f->size, icon->alpha)) return nullptr;
  icons[key] = std::move(icon);
  return HandleOf(key);
}

const platform::gdi::RasterImage* IconImage(HICON icon) {
  auto it = Icons().find(reinterpret_cast<std::uintptr_t>(icon));
  return it == Icons().end() ? nullptr : &it->second->image;
}

BOOL DrawIcon(CDC* dc, int x, int y, HICON icon) {
  auto it = Icons().find(reinterpret_cast<std::uintptr_t>(icon));
  if (!dc || it == Icons().end()) return FALSE;
  const Icon& ic = *it->second;
  // Pixels are copied or skipped without blending: alpha 128 is drawn, 127 is not.
  for (int yy = 0; yy < ic.image.Height(); ++yy)
    for (int xx = 0; xx < ic.image.Width(); ++xx)
      if (ic.alpha[static_cast<std::size_t>(yy) * ic.image.Width() + xx] >= 128) dc->SetPixel(x + xx, y + yy, ic.image.Get(xx, yy));
  return TRUE;
}
