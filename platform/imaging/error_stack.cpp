// The layer's error stack and its table of codes.
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/imaging.h"

namespace {

// The file name is copied into the entry, so the caller's string need not outlive the push. What
// value1 and value2 hold depends on the call that failed.
struct ErrorEntry {
  std::string file;
  int line;
  int code;
  long value1, value2;
};

// Enough for any one operation; further entries of a runaway loop are dropped rather than kept without end.
constexpr std::size_t kMaxEntries = 256;

// A function-local static is built on first use, so an error pushed during another file's static
// initialisation still finds a constructed stack.
std::vector<ErrorEntry>& Stack() {
  static std::vector<ErrorEntry> stack;
  return stack;
}

// Lookups stop at the IMG_ERROR_TABLE_END entry instead of using a length, so new codes must go
// before it and it must stay last.
constexpr ImgErrorText kTable[] = {
    {IMG_SUCCESS, "Success"},
    {IMG_ERR_FAILURE, "Failure"},
    {IMG_ERR_NOT_DONE, "Not done yet"},
    {IMG_ERR_NOT_IMPLEMENTED, "Not implemented"},
    {IMG_ERR_COMPRESSION, "Compression error"},
    {IMG_ERR_NO_MEMORY, "Global memory has been depleted"},
    {IMG_ERR_BAD_HANDLE, "Invalid image handle"},
    {IMG_ERR_BAD_ARGUMENT, "Invalid argument"},
    {IMG_ERR_TOO_LARGE, "Image is too large"},
    {IMG_ERR_BAD_DEPTH, "Unsupported bits per pixel"},
    {IMG_ERR_BAD_RECT, "Rectangle values are invalid"},
    {IMG_ERR_FILE_OPEN, "Cannot open file"},
    {IMG_ERR_FILE_READ, "File read error"},
    {IMG_ERR_FILE_WRITE, "File write error"},
    {IMG_ERR_UNKNOWN_FORMAT, "Unknown file format"},
    {IMG_ERR_BAD_PAGE, "Page number is out of range"},
    {IMG_ERR_TRUNCATED, "File is truncated"},
    {IMG_ERR_CORRUPT, "File is corrupt"},
    {IMG_ERR_UNSUPPORTED, "Unsupported image type or compression"},
    {IMG_ERR_BAD_FORMAT_CODE, "Unknown file format code"},
    {IMG_ERR_TIFF_LIBRARY, "TIFF decoder reported an error"},
    {IMG_ERR_INTERRUPTED, "Interrupted by user"},
    {IMG_ERR_NO_SCANNER, "No scanner is available"},
    {IMG_ERR_SCANNER_OPTION, "Scanner refused a setting"},
    {IMG_ERR_SCANNER_IO, "Scanner transfer failed"},
    {IMG_ERR_FEEDER_EMPTY, "Document feeder is empty"},
    {IMG_ERR_SCAN_CANCELLED, "TWAIN scanning operation has been canceled"},
    {IMG_ERROR_TABLE_END, nullptr},
};

}  // namespace

const ImgErrorText* ImgErrorTable() { return kTable; }

const char* ImgFindErrorText(int code) {
  for (const ImgErrorText* e = kTable; e->code != IMG_ERROR_TABLE_END; ++e)
    if (e->code == code) return e->text;
  return nullptr;
}

int ImgGetErrorCount() { return static_cast<int>(Stack().size()); }

// Entry 0 is the oldest. A bad index returns 1 without pushing an error, so reading the stack
// never alters it. Each output may be null; a file name too long for the buffer is cut, so
// fileSize 8 yields seven characters and the terminator.
int ImgGetError(int n, char* file, int fileSize, int* line, int* code, long* value1, long* value2) {
  auto& s = Stack();
  if (n < 0 || static_cast<std::size_t>(n) >= s.size()) return 1;
  const ErrorEntry& e = s[static_cast<std::size_t>(n)];
  if (file && fileSize > 0) {
    std::size_t len = std::min(e.file.size(), static_cast<std::size_t>(fileSize - 1));
    std::memcpy(file, e.file.data(), len);
    file[len] = '\0';
  }
  if (line) *line = e.line;
  if (code) *code = e.code;
  if (value1) *value1 = e.value1;
  if (value2) *value2 = e.value2;
  return 0;
}

void ImgClearErrors() { Stack().clear(); }

// Returns 1 even when a full stack drops the entry, so a caller can return or add up the result as
// an error count. That count can therefore exceed ImgGetErrorCount, which stops at 256.
int ImgPushError(const char* file, int line, int code, long value1, long value2) {
  auto& s = Stack();
  if (s.size() < kMaxEntries) s.push_back({file ? file : "", line, code, value1, value2});
  return 1;
}
