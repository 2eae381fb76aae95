// Resources compiled into the library: the string table, raw default blocks (RCDATA) and, later, menus, dialog
// templates and tool bars. The resources folder defines EmbeddedResourceFiles(); this layer parses and looks up.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::resources {

// One file under resources/<kind>/<name>.<ext>, embedded byte for byte.
struct EmbeddedFile {
  const char* kind;  // folder: "strings", "rcdata", ...
  const char* name;  // file name without extension: "162", "IDR_ST_PAGE"
  const unsigned char* data;
  std::size_t size;
};

// Defined by the resources folder.
std::span<const EmbeddedFile> EmbeddedResourceFiles();

const EmbeddedFile* FindEmbeddedFile(std::string_view kind, std::string_view name);

// The bytes of a raw block, parsed once from its text form; null when there is no such block.
const std::vector<BYTE>* FindRawBlock(std::string_view name);
const std::vector<BYTE>* FindRawBlock(UINT id);

// Turns the text form of a raw block into bytes. Lines hold a type word and values:
//   u8|i8|u16|i16|u32|i32 v...   little-endian integers (decimal or 0x hex)
//   str N "text"                  text in N bytes, zero-padded (\n \t \\ \" \xHH escapes)
//   zero N                        N zero bytes
// '#' starts a comment. Returns false and says why in *error on a malformed line.
bool ParseRawBlockText(std::string_view text, std::vector<BYTE>& out, std::string* error);

}  // namespace platform::resources

// Raw-resource loader: finds an RCDATA block by number; with a destination, zeroes len bytes of it and copies
// min(len, size) bytes of the block.
class CResourceBlob {
 public:
  CResourceBlob() = default;
  CResourceBlob(UINT id, void* dst = nullptr, DWORD len = 0) { Load(id, dst, len); }
  ~CResourceBlob() { Free(); }
  CResourceBlob(const CResourceBlob&) = delete;
  CResourceBlob& operator=(const CResourceBlob&) = delete;

  // Returns the block's size, 0 when there is none.
  DWORD Load(UINT id, void* dst = nullptr, DWORD len = 0);
  DWORD Load(std::string_view name, void* dst = nullptr, DWORD len = 0);
  void Free() {
    m_pData = nullptr;
    m_dwSize = 0;
  }
  const BYTE* Data() const { return m_pData; }
  DWORD Size() const { return m_dwSize; }

 private:
  DWORD LoadBlock(const std::vector<BYTE>* block, void* dst, DWORD len);
  const BYTE* m_pData = nullptr;
  DWORD m_dwSize = 0;
};
