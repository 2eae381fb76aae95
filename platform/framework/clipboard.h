// The clipboard of the headless desktop: one owner at a time between OpenClipboard and CloseClipboard, blocks of
// the memory layer by format (text, pictures, private formats registered by name such as "MIDI_EDIT"). Data set
// there belongs to the clipboard, which frees it when emptied.
#pragma once

#include <string>

#include "platform/framework/wnd.h"
#include "platform/memory/global_memory.h"

constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_DIB = 8, CF_UNICODETEXT = 13;
constexpr UINT GMEM_DDESHARE = GMEM_SHARE;

// Fails when another window has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees every block held; only while open.
BOOL EmptyClipboard();
// Takes the block over (0 is refused); only while open. Returns the block or 0.
HGLOBAL SetClipboardData(UINT format, HGLOBAL data);
// The block for a format, still owned by the clipboard; only while open.
HGLOBAL GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT after);
// The same name always gives the same number, from 0xC000 up.
UINT RegisterClipboardFormat(const char* name);
int GetClipboardFormatName(UINT format, char* name, int max);
HWND GetClipboardOwner();

namespace platform::framework {
// Puts text (with its terminating zero) on the clipboard as CF_TEXT; false when the clipboard is busy.
bool CopyTextToClipboard(CWnd* owner, const std::string& text);
// Puts a copy of the bytes on the clipboard in the format, replacing everything there; false when the clipboard
// is busy or the block cannot be made.
bool CopyBytesToClipboard(CWnd* owner, UINT format, const void* data, std::size_t size);
// The bytes of a format on the clipboard, empty when none.
std::string ClipboardBytes(UINT format);
// The CF_TEXT on the clipboard, empty when none.
std::string ClipboardText();
// Frees everything and closes (tests).
void ResetClipboardForTests();
}  // namespace platform::framework
