/*
 * Provides a clipboard held inside the process, as one shared state that maps each format to a
 * memory handle. Changing it follows a fixed order: OpenClipboard, EmptyClipboard,
 * SetClipboardData, CloseClipboard, as CopyBytesToClipboard does. A handle that SetClipboardData
 * accepts belongs to the clipboard, which frees it when it is replaced or emptied.
 */
#include "platform/framework/clipboard.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

struct Clipboard {
  bool open = false;
  HWND openedBy = nullptr;
  HWND owner = nullptr;
  std::map<UINT, HGLOBAL> data;  // in format order
  std::vector<std::string> names;
};

Clipboard& C() {
  static Clipboard c;
  return c;
}

void FreeAll() {
  for (auto& [f, h] : C().data) GlobalFree(h);
  C().data.clear();
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  Clipboard& c = C();
  // A second open fails even for the same window, so calls do not nest.
  if (c.open) return FALSE;
  c.open = true;
  c.openedBy = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = C();
  if (!c.open) return FALSE;
  c.open = false;
  c.openedBy = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = C();
  if (!c.open) return FALSE;
  FreeAll();
  // Ownership changes on emptying, not on opening; a window that only reads never becomes the
  // owner.
  c.owner = c.openedBy;
  return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data) {
  Clipboard& c = C();
  if (!c.open || !data || format == 0) return 0;
  // Setting the same handle again must not free it, or the map would hold a dead block.
  if (auto it = c.data.find(format); it != c.data.end() && it->second != data) GlobalFree(it->second);
  c.data[format] = data;
  return data;
}

HGLOBAL GetClipboardData(UINT format) {
  Clipboard& c = C();
  if (!c.open) return 0;
  auto it = c.data.find(format);
  // The handle still belongs to the clipboard, so the caller must not free it.
  return it == c.data.end() ? 0 : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return C().data.count(format) ? TRUE : FALSE; }
int CountClipboardFormats() { return static_cast<int>(C().data.size()); }

UINT EnumClipboardFormats(UINT after) {
  Clipboard& c = C();
  if (!c.open) return 0;
  // The map is sorted, so upper_bound finds the next format even if the one passed in has been
  // removed meanwhile.
  auto it = after == 0 ? c.data.begin() : c.data.upper_bound(after);
  return it == c.data.end() ? 0 : it->first;
}

UINT RegisterClipboardFormat(const char* name) {
  if (!name || !*name) return 0;
  auto& names = C().names;
  // Ids are 0xC000 plus the index, so the third name gets 0xC002. Names differing only in case
  // share an id.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (CString(names[i].c_str()).CompareNoCase(name) == 0) return static_cast<UINT>(0xC000 + i);
  names.emplace_back(name);
  return static_cast<UINT>(0xC000 + names.size() - 1);
}

int GetClipboardFormatName(UINT format, char* name, int max) {
  auto& names = C().names;
  if (format < 0xC000 || format - 0xC000 >= names.size() || !name || max <= 0) return 0;
  const std::string& n = names[format - 0xC000];
  // Keeps one byte for the zero: a name of 10 characters with max 5 yields 4, and 4 is returned.
  const int len = std::min<int>(static_cast<int>(n.size()), max - 1);
  std::memcpy(name, n.data(), static_cast<std::size_t>(len));
  name[len] = 0;
  return len;
}

HWND GetClipboardOwner() { return C().owner; }

namespace platform::framework {

bool CopyBytesToClipboard(CWnd* owner, UINT format, const void* data, std::size_t size) {
  if (!OpenClipboard(owner ? owner->m_hWnd : nullptr)) return false;
  // The old content goes first, so it is lost even when the copy then fails or size is 0.
  EmptyClipboard();
  HGLOBAL h = size ? GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size) : 0;
  bool ok = false;
  if (h) {
    if (auto* p = static_cast<char*>(GlobalLock(h))) {
      std::memcpy(p, data, size);
      GlobalUnlock(h);
      ok = SetClipboardData(format, h) != 0;
    }
    // Until SetClipboardData accepts the block it is still ours to free.
    if (!ok) GlobalFree(h);
  }
  CloseClipboard();
  return ok;
}

bool CopyTextToClipboard(CWnd* owner, const std::string& text) {
  return CopyBytesToClipboard(owner, CF_TEXT, text.c_str(), text.size() + 1);
}

std::string ClipboardBytes(UINT format) {
  auto it = C().data.find(format);
  if (it == C().data.end()) return "";
  const std::size_t size = GlobalSize(it->second);
  const auto* p = static_cast<const char*>(GlobalLock(it->second));
  std::string bytes = p ? std::string(p, size) : std::string();
  GlobalUnlock(it->second);
  return bytes;
}

std::string ClipboardText() {
  // The text ends at its zero or at the end of the block, whichever comes first.
  const std::string bytes = ClipboardBytes(CF_TEXT);
  // Without a zero, find gives npos and substr returns the whole block.
  return bytes.substr(0, bytes.find('\0'));
}

void ResetClipboardForTests() {
  FreeAll();
  // The handles must be freed before this, as the assignment just drops them. Registered names go
  // too, so ids start again at 0xC000.
  C() = Clipboard{};
}

}  // namespace platform::framework
