/*
 * Builds NIFF bytes from the inside out and takes finished files apart again, neither half calling
 * the other. The builders return plain byte vectors, so tags go into chunks, chunks into lists and
 * lists into a form, with sizes computed from the bytes at hand unless a caller states its own.
 * The parser descends from the form header, gathers complaints in one list instead of stopping at
 * the first, and keeps what it could read as a tree. The dump and the node collector work on that
 * tree alone.
 */
#include "tests/niff/niff_bytes.h"

#include <cstdio>
#include <map>

namespace niff_test {

// Negative values come out in two's complement: -1 gives ff ff. Bits above the low 16 are dropped.
Bytes BE16(int v) { return {static_cast<std::uint8_t>((v >> 8) & 0xff), static_cast<std::uint8_t>(v & 0xff)}; }

Bytes BE32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The pad byte follows the real data length, not the stated size: three data bytes with size 100
// give 12 bytes whose size field still says 100.
Bytes ChunkWithSize(const std::string& id, std::uint32_t size, const Bytes& data) {
  Bytes out = Cat({Text(id), BE32(size), data});
  if (data.size() & 1) out.push_back(0);
  return out;
}

Bytes Chunk(const std::string& id, const Bytes& data) {
  return ChunkWithSize(id, static_cast<std::uint32_t>(data.size()), data);
}

// The type counts as data, so a list with one 10-byte child states size 14.
Bytes List(const std::string& type, const std::vector<Bytes>& children) {
  Bytes data = Text(type);
  for (const Bytes& c : children) data.insert(data.end(), c.begin(), c.end());
  return Chunk("LIST", data);
}

Bytes List(const std::string& type, std::initializer_list<Bytes> children) {
  // The explicit vector selects the other overload; passing the braced list on would call this one
  // again without end.
  return List(type, std::vector<Bytes>(children));
}

Bytes Form(const std::string& type, std::initializer_list<Bytes> children) {
  Bytes data = Text(type);
  for (const Bytes& c : children) data.insert(data.end(), c.begin(), c.end());
  return Chunk("RIFX", data);
}

// The size byte leaves out the pad, and one byte holds it, so data must stay within 255 bytes.
// Three data bytes make a tag of 6: id, 3, data, 0.
Bytes Tag(int id, const Bytes& data) {
  Bytes out = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
  return out;
}

namespace {

// The chunk length table as this system must write it, typed here apart from the library's copy.
const std::pair<const char*, std::int32_t> kExpectedLengths[39] = {
    {"acdl", 1},  {"altg", 3}, {"artc", 2}, {"augd", 0},  {"barl", 4},  {"beam", 2}, {"chrd", 2}, {"clef", 3},
    {"clt ", -1}, {"dynm", 1}, {"fing", 1}, {"fntd", 9},  {"gtgr", 4},  {"hrpn", 1}, {"keys", 1}, {"lyrc", 3},
    {"nnfo", 14}, {"note", 6}, {"octv", 5}, {"ornm", 2},  {"part", 10}, {"pghd", 0}, {"pren", 1}, {"pdlp", 1},
    {"rept", 3},  {"rest", 6}, {"slur", 0}, {"stbl", -1}, {"stem", 0},  {"sthd", 0}, {"stfg", 5}, {"syhd", 0},
    {"text", 2},  {"tie ", 0}, {"time", 2}, {"tmlo", 2},  {"tmpo", 8},  {"tmsl", 5}, {"tupl", 0},
};

// Data sizes of the tags this system writes.
const std::map<int, int> kExpectedTagSizes = {
    {1, 4},  {2, 1},  {3, 4},  {5, 4},  {6, 4},   {13, 2}, {14, 4}, {17, 2},  {18, 2},
    {19, 0}, {22, 3}, {25, 0}, {26, 0}, {27, 1},  {28, 2}, {32, 2}, {33, 4},  {35, 2},
    {37, 0}, {38, 0}, {41, 0}, {44, 1}, {45, 10}, {47, 2}, {48, 2}, {160, 2}, {161, 4},
};

// Holds the file by reference, so the bytes must outlive the walk. U32 and Id do no bounds check;
// callers establish first that the bytes are there.
struct Walker {
  const Bytes& b;
  std::vector<std::string> problems;
  // Length of the fixed part by chunk id; a negative length means the chunk has no tags to split
  // off.
  std::map<std::string, std::int32_t> fixedSizes;

  std::uint32_t U32(std::size_t at) const {
    // Each byte is widened to 32 unsigned bits before its shift; a plain byte would become a
    // signed int, which 0x80 << 24 overflows.
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
  }
  std::string Id(std::size_t at) const { return std::string(reinterpret_cast<const char*>(&b[at]), 4); }
  void Problem(std::size_t at, const std::string& what) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "@%zu: ", at);
    problems.push_back(buf + what);
  }

  // Parses the chunk at `at`, which must end by `end`; returns the offset after it (with its pad byte).
  std::size_t Node(std::size_t at, std::size_t end, WalkNode& node, bool isForm) {
    node.offset = at;
    if (at + 8 > end) {
      Problem(at, "chunk header runs past its parent");
      // Returning the parent's end finishes the parent's loop, so one broken header does not set
      // off a string of false complaints.
      return end;
    }
    node.id = Id(at);
    node.size = U32(at + 4);
    const std::size_t dataAt = at + 8;
    // The room left is computed by subtraction, which cannot go below zero after the header check,
    // so a huge size field never enters an addition.
    if (node.size > end - dataAt) {
      Problem(at, node.id + " size " + std::to_string(node.size) + " runs past its parent");
      return end;
    }
    const std::size_t dataEnd = dataAt + node.size;
    std::size_t after = dataEnd;
    if (node.size & 1) {
      if (dataEnd >= end)
        Problem(dataEnd, node.id + " lacks its pad byte");
      else if (b[dataEnd] != 0)
        Problem(dataEnd, node.id + " pad byte is not zero");
      // The pad is counted even when it is missing. A chunk with data at 20 and size 5 returns 26;
      // if its parent ends at 25, the parent complains as well.
      ++after;
    }
    // The root is walked as a list whatever its id, so a wrong form id is reported without losing
    // the tree below it.
    if (node.id == "LIST" || isForm) {
      if (node.size < 4) {
        Problem(at, "list without a type");
        return after;
      }
      node.type = Id(dataAt);
      if (node.size & 1) Problem(at, "list size is odd");
      std::size_t pos = dataAt + 4;
      // Each turn moves on by at least a header's 8 bytes or jumps to the end, so the loop
      // finishes on malformed input too.
      while (pos < dataEnd) {
        WalkNode child;
        pos = Node(pos, dataEnd, child, false);
        node.children.push_back(std::move(child));
      }
      if (pos != dataEnd) Problem(at, node.type + " children do not end at the list's end");
      return after;
    }
    if (node.id == "clt ") CheckLengthTable(dataAt, node.size);
    auto fixed = fixedSizes.find(node.id);
    // Unknown ids take this path too: their data is kept whole and no tags are looked for.
    if (fixed == fixedSizes.end() || fixed->second < 0) {
      node.fixed.assign(b.begin() + static_cast<long>(dataAt), b.begin() + static_cast<long>(dataEnd));
      // Looks at the last data byte, not the pad, so a text of odd length needs its own zero
      // before the pad's.
      if ((node.id == "stbl" || node.id[0] == 'I') && node.size > 0 && b[dataEnd - 1] != 0)
        Problem(at, node.id + " does not end with a zero byte");
      return after;
    }
    const std::size_t fixedSize = static_cast<std::size_t>(fixed->second);
    if (fixedSize > node.size) {
      Problem(at, node.id + " smaller than its fixed part");
      return after;
    }
    node.fixed.assign(b.begin() + static_cast<long>(dataAt), b.begin() + static_cast<long>(dataAt + fixedSize));
    std::size_t pos = dataAt + fixedSize;
    while (pos < dataEnd) {
      if ((pos - dataAt - fixedSize) & 1) Problem(pos, "tag not on an even offset from the fixed part");
      // Leaving the loop here keeps pos short of the end, so the check after the loop adds its own
      // complaint.
      if (pos + 2 > dataEnd) {
        Problem(pos, "tag header runs past the chunk");
        break;
      }
      WalkTag tag;
      tag.offset = pos;
      tag.id = b[pos];
      tag.size = b[pos + 1];
      if (pos + 2 + static_cast<std::size_t>(tag.size) > dataEnd) {
        Problem(pos, "tag data runs past the chunk");
        break;
      }
      tag.data.assign(b.begin() + static_cast<long>(pos + 2), b.begin() + static_cast<long>(pos + 2 + tag.size));
      auto want = kExpectedTagSizes.find(tag.id);
      // An unexpected tag or size is only noted; the walk goes on by the size the file states, so
      // later tags are still read.
      if (want == kExpectedTagSizes.end() || want->second != tag.size)
        Problem(pos, "tag " + std::to_string(tag.id) + " has size " + std::to_string(tag.size));
      pos += 2 + static_cast<std::size_t>(tag.size);
      if (tag.size & 1) {
        // A tag's pad belongs to the chunk's size. When a 3-byte tag ends exactly at the chunk's
        // end, pos steps one past it and the final check complains too.
        if (pos >= dataEnd)
          Problem(pos, "tag lacks its pad byte inside the chunk");
        else if (b[pos] != 0)
          Problem(pos, "tag pad byte is not zero");
        ++pos;
      }
      node.tags.push_back(std::move(tag));
    }
    if (pos != dataEnd) Problem(at, node.id + " tags do not end at the chunk's end");
    return after;
  }

  void CheckLengthTable(std::size_t at, std::uint32_t size) {
    // Each entry is a 4-byte id and a 4-byte length, 312 bytes in all. Any other size ends the
    // check, since the loop below reads all 39 entries.
    if (size != 39 * 8) {
      Problem(at, "clt size " + std::to_string(size));
      return;
    }
    for (int i = 0; i < 39; ++i) {
      const std::size_t e = at + static_cast<std::size_t>(i) * 8;
      // Entries must also stand in table order. The signed cast lets stored ff ff ff ff match -1.
      if (Id(e) != kExpectedLengths[i].first || static_cast<std::int32_t>(U32(e + 4)) != kExpectedLengths[i].second)
        Problem(e, "clt entry " + std::to_string(i + 1) + " is " + Id(e));
    }
  }
};

void Hex(std::string& out, const Bytes& bytes) {
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Four bytes hold the longest piece: a space, two digits and the terminator.
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
    out += buf;
  }
}

void DumpNode(std::string& out, const WalkNode& n, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  // The type tells lists from other chunks, so a list too short to have one prints as a plain
  // chunk.
  if (!n.type.empty()) {
    out += n.id + " " + n.type + " " + std::to_string(n.size) + "\n";
    for (const WalkNode& c : n.children) DumpNode(out, c, depth + 1);
    return;
  }
  out += n.id + " " + std::to_string(n.size);
  // The length table shows only its id and size here; differences in it appear among the walk's
  // problems.
  if (!n.fixed.empty() && n.id != "clt ") {
    out += " [";
    Hex(out, n.fixed);
    out += "]";
  }
  for (const WalkTag& t : n.tags) {
    out += " " + std::to_string(t.id) + ":";
    Hex(out, t.data);
  }
  out += "\n";
}

}  // namespace

WalkResult WalkNiff(const Bytes& file) {
  Walker w{file, {}, {}};
  for (const auto& e : kExpectedLengths) w.fixedSizes[e.first] = e.second;
  WalkResult r;
  // Twelve bytes are the id, the size and the form type; fewer would let the reads below run off
  // the end.
  if (file.size() < 12) {
    w.Problem(0, "shorter than a form header");
    r.problems = w.problems;
    return r;
  }
  if (w.Id(0) != "RIFX") w.Problem(0, "not RIFX");
  // The size field does not count itself or the id before it. A mismatch does not stop the walk.
  if (w.U32(4) != file.size() - 8) w.Problem(4, "form size is not the file length - 8");
  std::size_t after = w.Node(0, file.size(), r.root, true);
  if (after != file.size()) w.Problem(after, "bytes after the form");
  r.problems = w.problems;
  return r;
}

std::string DumpNiff(const WalkNode& root) {
  std::string out;
  DumpNode(out, root, 0);
  return out;
}

// Adds to out without clearing it. The pointers lead into the tree, so the root must outlive them
// unchanged.
void CollectNodes(const WalkNode& node, std::vector<const WalkNode*>& out) {
  out.push_back(&node);
  for (const WalkNode& c : node.children) CollectNodes(c, out);
}

}  // namespace niff_test
