// The native score file: every level of the tree with every record and the text pool of each stave, big-endian.
// The writer writes version 287; the reader reads versions 264, 265, 271 to 276 and 281 to 287, converting the
// older layouts as it reads, and refuses a corrupt file with a clear error, changing nothing it was not asked to
// build.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "score/score_object.h"

constexpr WORD kKvxVersion = 287;

// The progress dialog of the shell, shown for the whole of a load or a save. The shell registers its own; until
// it does, nothing is shown and nothing is cancelled.
class CKVXProgress {
 public:
  virtual ~CKVXProgress() = default;
  // Shows the dialog with a string id as its text.
  virtual void Show(UINT textId, BOOL bCancelButton) = 0;
  virtual void SetRange(int lower, int upper) = 0;
  virtual void SetStep(int step) = 0;
  // Both return 0 when the user cancelled.
  virtual BOOL StepIt() = 0;
  virtual BOOL SetPos(int pos) = 0;
  virtual void Hide() = 0;
};
// Registers the shell's dialog (null: none); returns the previous one.
CKVXProgress* SetKVXProgress(CKVXProgress* progress);

// The score file with its private buffer. Opened for reading (deny-write sharing) it can take the whole file into
// the buffer; opened for writing it writes into a temporary file beside the target, which replaces the target
// only when the file is closed after a complete write, so a failed save leaves the old file as it was.
class CKVXFile {
 public:
  CKVXFile(const char* path, UINT flags);  // throws CFileException
  ~CKVXFile();
  CKVXFile(const CKVXFile&) = delete;
  CKVXFile& operator=(const CKVXFile&) = delete;

  void LoadWhole();
  void AllocBuffer(UINT n);
  void FreeBuffer();
  void FlushBuffer();
  UINT Read(void* data, UINT n);
  void Write(const void* data, UINT n);
  long long Seek(long long offset, UINT from);
  long long GetPosition() const;
  long long GetLength() const;
  // Flushes and, for writing, puts the new file in place of the target.
  void Close();
  CString GetFilePath() const { return m_strPath; }

  BYTE* m_pBuffer = nullptr;
  UINT m_nPos = 0;
  UINT m_nLength = 0;
  UINT m_nCapacity = 0;
  int m_nMode = -1;

 private:
  std::unique_ptr<CFile> m_file;
  CString m_strPath;
};

// Writes the score of the object; FALSE when row 3 cannot be released or the file cannot be written.
BOOL SaveKvx(CKVXScore* score, const char* path);
// Builds a new score for the object (its workspace must be new) from the file; FALSE with the reason.
BOOL LoadKvx(CKVXScore* score, const char* path, std::string* why = nullptr);
// The same over bytes in memory (the file's whole contents).
BOOL LoadKvxBytes(CKVXScore* score, const std::vector<BYTE>& bytes, std::string* why = nullptr);
std::vector<BYTE> SaveKvxBytes(CKVXScore* score);

// Lyric hyphen marks between the memory form (bToMemory 1) and the file form (0), on the stave of the row.
void ShiftLyricHyphens(CKVXScore* score, int row, BOOL bToMemory);
