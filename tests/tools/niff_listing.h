// The listing of niff-dump: a loaded NIFF file depth first, one line per chunk and per tag.
//   CHUNK depth id size [fixed fields]    (lists "LIST:type", the form "RIFX:type"; a blank in an id shown "_")
//   TAG depth id value...                 (at its chunk's depth + 1)
// Fixed fields and tag values follow the catalogue's types: RATIONAL as n/d, STROFFSET as the quoted string or
// -1, FOURCC as four characters; a tag the catalogue does not know is shown in hex.
#pragma once

#include <string>

class CNiffReader;

namespace niff_tools {

// The listing of the reader's file; empty when nothing is loaded.
std::string NiffListing(const CNiffReader& reader);

}  // namespace niff_tools
