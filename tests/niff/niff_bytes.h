// Test-only NIFF byte tools, written apart from the library so that they check it rather than repeat it:
// a raw chunk builder for hand-made (and malformed) files, and an independent parser that walks written bytes,
// checks every size field, pad byte and tag, and lists the tree as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace niff_test {

using Bytes = std::vector<std::uint8_t>;

// ---- raw builder ----
Bytes BE16(int v);
Bytes BE32(std::uint32_t v);
Bytes Text(const std::string& s);  // the characters, no terminator
Bytes Cat(std::initializer_list<Bytes> parts);
// id, big-endian size of data, data, pad byte when odd.
Bytes Chunk(const std::string& id, const Bytes& data);
// A chunk whose size field says size, whatever the data.
Bytes ChunkWithSize(const std::string& id, std::uint32_t size, const Bytes& data);
Bytes List(const std::string& type, std::initializer_list<Bytes> children);
Bytes List(const std::string& type, const std::vector<Bytes>& children);
Bytes Form(const std::string& type, std::initializer_list<Bytes> children);
// id, size, data, pad byte when odd.
Bytes Tag(int id, const Bytes& data);

// ---- independent parser ----
struct WalkTag {
  int id = 0;
  int size = 0;
  std::size_t offset = 0;  // of the id byte, in the file
  Bytes data;
};
struct WalkNode {
  std::string id;
  std::string type;  // list and form type
  std::uint32_t size = 0;
  std::size_t offset = 0;  // of the header, in the file
  Bytes fixed;             // an object chunk's fixed part, or the whole data of a chunk without tags
  std::vector<WalkTag> tags;
  std::vector<WalkNode> children;
};
struct WalkResult {
  WalkNode root;
  std::vector<std::string> problems;  // each names the offset and what was wrong; empty for a sound file
};
// Walks a whole file. Object chunks are split into fixed part and tags by this system's chunk length table, typed
// here anew; the file's own "clt " must equal it byte for byte.
WalkResult WalkNiff(const Bytes& file);
// One line per chunk, indented by depth: "id size" (lists: "LIST type size"), the fixed data in hex, then each
// tag as "id:hex".
std::string DumpNiff(const WalkNode& root);
// Every node of the tree, depth first.
void CollectNodes(const WalkNode& node, std::vector<const WalkNode*>& out);

}  // namespace niff_test
