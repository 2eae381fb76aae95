// Writing page images into one multi-page TIFF that takes the place of a target file only once every page is in
// it: the pages go into a temporary file beside the target (so the last rename never crosses volumes), which a
// failure removes again, leaving the target as it was.
#pragma once

#include "platform/imaging/imaging.h"
#include "platform/text/cstring.h"

class CPageFileWriter {
 public:
  // Why a write failed; the text numbers of the reasons.
  enum class Failure { None, Load, Write, Replace, Temporary };

  CPageFileWriter() = default;
  ~CPageFileWriter();
  CPageFileWriter(const CPageFileWriter&) = delete;
  CPageFileWriter& operator=(const CPageFileWriter&) = delete;

  // Makes the temporary file: the first free name "OVT%05X" + extension in the target's folder, created
  // exclusively. False when none could be made.
  bool Begin(const char* target, const char* extension = ".tif");
  // Appends one page in the format (an ImgFormat code). False when the page could not be written.
  bool AddPage(HIMAGE page, int format);
  // Renames the temporary file over the target. False when that failed; the temporary file is then gone.
  bool Commit();
  // Removes the temporary file; the target is untouched.
  void Abort();
  // A page that could not be loaded: the write is given up.
  void FailLoad() { m_failure = Failure::Load; }

  Failure GetFailure() const { return m_failure; }
  // The string number of the failure's reason.
  UINT FailureText() const;
  const CString& TempPath() const { return m_strTemp; }
  int PagesWritten() const { return m_nPages; }

 private:
  CString m_strTarget, m_strTemp;
  int m_nPages = 0;
  Failure m_failure = Failure::None;
};

// Creates path as a new empty file, exclusively and never through a symbolic link; false when that is not
// possible (the name exists, or is a link).
bool CreateFileExclusively(const char* path);
