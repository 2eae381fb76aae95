/*
 * Encodes counts and strings with a short length form that escapes to wider ones. Readers and
 * writers must agree on the escape values, and short reads end in an exception through ReadExact.
 */
#include "platform/files/archive.h"

void CArchive::ReadExact(void* buf, UINT count) {
  if (Read(buf, count) != count) throw CArchiveException(CArchiveException::endOfFile, m_pFile->GetFilePath());
}

DWORD CArchive::ReadCount() {
  WORD w;
  *this >> w;
  if (w != 0xFFFF) return w;
  DWORD d;
  *this >> d;
  return d;
}

void CArchive::WriteCount(DWORD count) {
  // 0xFFFF is the escape, so that count itself takes the long form: 65534 is stored as FE FF,
  // 65535 as FF FF FF FF 00 00.
  if (count < 0xFFFF) {
    *this << static_cast<WORD>(count);
  } else {
    *this << static_cast<WORD>(0xFFFF) << count;
  }
}

void CArchive::WriteString(const CString& s) {
  DWORD n = static_cast<DWORD>(s.GetLength());
  // Length 254 fits one byte; 255 becomes FF FF 00.
  if (n < 0xFF) {
    *this << static_cast<BYTE>(n);
  } else if (n < 0xFFFF) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
  } else {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << n;
  }
  Write(s.c_str(), n);
}

CString CArchive::ReadString() {
  BYTE b;
  *this >> b;
  DWORD n = b;
  if (b == 0xFF) {
    WORD w;
    *this >> w;
    n = w;
    if (w == 0xFFFF) *this >> n;
  }
  // A length larger than what is left of the file is a corrupt file, not a huge allocation.
  long long left = m_pFile->GetLength() - m_pFile->GetPosition();
  if (static_cast<long long>(n) > left) throw CArchiveException(CArchiveException::endOfFile, m_pFile->GetFilePath());
  std::string s(n, '\0');
  ReadExact(s.data(), n);
  return CString(std::move(s));
}
