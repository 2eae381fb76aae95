// The file codecs of the imaging layer. Each reads from a byte buffer, checks every size, offset and count it
// takes from the file against the buffer, and pushes an error (returning the count) rather than read past it.
// A decoded page is a DIB in plain form; 1-bit pages have palette {black, white}.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/imaging/imaging.h"

namespace platform::imaging {

struct DecodedPage {
  std::vector<BYTE> dib;
  ImgResolution res;
};

enum class FileKind { Unknown, Tiff, Bmp, Pcx, Dcx };
// The kind of a file by its first bytes.
FileKind DetectFileKind(const BYTE* data, std::size_t size);

int BmpDecode(const BYTE* data, std::size_t size, DecodedPage& out);
int PcxDecode(const BYTE* data, std::size_t size, DecodedPage& out);
int DcxPageCount(const BYTE* data, std::size_t size, int* count);
int DcxDecode(const BYTE* data, std::size_t size, int page, DecodedPage& out);
int TiffPageCount(const BYTE* data, std::size_t size, int* count);
int TiffDecode(const BYTE* data, std::size_t size, int page, DecodedPage& out);
// Appends a page to a TIFF file held in bytes (empty: a new file). format is an ImgFormat code.
int TiffAppendPage(std::vector<BYTE>& file, const BYTE* dibBytes, const ImgResolution& res, int format);

// Page count and decoding of any supported kind.
int DecodePageCount(const BYTE* data, std::size_t size, int* count);
int DecodePage(const BYTE* data, std::size_t size, int page, DecodedPage& out);

}  // namespace platform::imaging
