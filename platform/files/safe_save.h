// Saving a user's file: everything is written to a temporary file beside the target, which replaces the target
// only when Commit succeeds. A save that fails at any point, or is never committed, leaves the previous file as
// it was.
#pragma once

#include "platform/files/file.h"

class CSafeSaveFile : public CFile {
 public:
  CSafeSaveFile() = default;
  ~CSafeSaveFile() override;

  // Opens a temporary file in the target's folder for writing. The target is not touched.
  BOOL Open(const char* targetPath, UINT flags = modeCreate | modeWrite, CFileException* error = nullptr) override;
  // Flushes, closes and renames the temporary file over the target; throws CFileException on failure, in which
  // case the target is unchanged and the temporary file is gone.
  void Commit();
  // Drops the temporary file; the target is unchanged.
  void Abort() override;
  void Close() override { Commit(); }

  const CString& TargetPath() const { return m_strTarget; }
  const CString& TempPath() const { return m_strFilePath; }

 private:
  CString m_strTarget;
};
