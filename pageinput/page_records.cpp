/*
 * Walks the page list for the recognition driver and turns one entry per call into a filled
 * record. A call zeroes the record, puts in the host's settings, releases the image of the entry
 * handed over before and moves on in the list. A page's image is then loaded, brought to one bit
 * per pixel and whitened in its row padding. The record points into that image, which the entry
 * owns, so the driver must be done with a page before it asks for the next.
 */
#include "pageinput/page_records.h"

#include <cstring>

#include "platform/imaging/dib.h"

namespace dib = platform::imaging::dib;

namespace {

IPageRecogHost* g_pPageRecogHost = nullptr;

// Width and height in inches of the paper table, by class 1..4.
constexpr double kPaperSizes[4][2] = {{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}, {8.5, 11.0}};
constexpr double kInchesPerMetre = 39.37007874015748;

// The imaging layer leaves the bits past the width of a 1-bit row clear, and a clear bit is ink to the analysis:
// every row would end in a black run. They are set (white) here, where pages enter recognition.
void WhitenRowPadding(BYTE* d) {
  if (dib::BitCount(d) != 1) return;
  const LONG width = dib::Width(d), height = dib::Height(d);
  const std::size_t stride = dib::PlainStride(width, 1);
  const std::size_t firstPadByte = static_cast<std::size_t>(width) / 8;
  // Width 10 gives byte 1 and mask 0x3F: the two high bits are pixels 8 and 9, the six low ones
  // padding. Width 16 gives mask 0, and whole bytes are filled from byte 2.
  const BYTE partMask = static_cast<BYTE>(width % 8 == 0 ? 0 : 0xFF >> (width % 8));
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = dib::RowFromTop(d, y);
    std::size_t b = firstPadByte;
    if (partMask) row[b++] |= partMask;
    for (; b < stride; ++b) row[b] = 0xFF;
  }
}

}  // namespace

void SetPageRecogHost(IPageRecogHost* host) { g_pPageRecogHost = host; }
IPageRecogHost* GetPageRecogHost() { return g_pPageRecogHost; }

namespace {
// The table's row of a class; a class outside 1..4 (a page format can hold any value) takes the last row, the one
// for every other paper.
const double* PaperRow(int paperClass) { return kPaperSizes[paperClass >= 1 && paperClass <= 4 ? paperClass - 1 : 3]; }
}  // namespace

double GetPaperWidth(int paperClass) { return PaperRow(paperClass)[0]; }
double GetPaperHeight(int paperClass) { return PaperRow(paperClass)[1]; }

int PaperClassOfSide(double side) {
  if (side <= 11.0) return 1;
  if (side <= 11.7) return 2;
  if (side <= 14.0) return 3;
  return 4;
}

int PpmToDpi(LONG ppm) { return static_cast<int>(ppm * 0.0254 + 0.5); }

//----------------------------------------------------------------------------------------------------------------
// CRecogFileItem and CRecogFileList
//----------------------------------------------------------------------------------------------------------------

CRecogFileItem::CRecogFileItem(const char* path, int page, CRecogFileList* group)
    : strPath(path), nPage(page), pGroup(group) {}

// A header's group is destroyed with it, entries included; for a page entry the pointer is null
// and delete does nothing.
CRecogFileItem::~CRecogFileItem() { delete pGroup; }

CImageBitmap& CRecogFileItem::GetImage() {
  if (!image.IsValid()) image.LoadFile(strPath, nPage);
  return image;
}

CRecogFileList::CRecogFileList() : dMaxWidth(0), dMaxHeight(0), posNext(m_items.end()), posCurrent(m_items.end()) {}

CRecogFileList::~CRecogFileList() { DeleteAll(); }

void CRecogFileList::AddTail(CRecogFileItem* item) {
  bool atEnd = posNext == m_items.end();
  m_items.push_back(item);
  // A walk that had reached the end goes on with the new entry.
  if (atEnd && posCurrent != m_items.end()) posNext = std::prev(m_items.end());
}

CRecogFileItem* CRecogFileList::RemoveHead() {
  if (m_items.empty()) return nullptr;
  // Both positions must leave the head before pop_front invalidates iterators to it. posNext goes
  // to the second entry, so a walk continues; posCurrent becomes the end, so GetCurrent returns
  // null.
  if (posNext == m_items.begin()) ++posNext;
  if (posCurrent == m_items.begin()) posCurrent = m_items.end();
  CRecogFileItem* item = m_items.front();
  m_items.pop_front();
  return item;
}

CRecogFileItem* CRecogFileList::GetFirst() {
  posNext = posCurrent = m_items.begin();
  if (posNext == m_items.end()) return nullptr;
  ++posNext;
  return *posCurrent;
}

CRecogFileItem* CRecogFileList::GetNext() {
  // Once this has returned null it keeps doing so, even after entries are appended, until GetFirst
  // restarts the walk.
  posCurrent = posNext;
  if (posCurrent == m_items.end()) return nullptr;
  ++posNext;
  return *posCurrent;
}

CRecogFileItem* CRecogFileList::GetCurrent() { return posCurrent == m_items.end() ? nullptr : *posCurrent; }

void CRecogFileList::DeleteAll() {
  while (CRecogFileItem* item = RemoveHead()) delete item;
  posNext = posCurrent = m_items.end();
}

//----------------------------------------------------------------------------------------------------------------
// The supplier
//----------------------------------------------------------------------------------------------------------------

int GetPageRecogParams(CRecogFileList* pList, PageRecogParams* p, int which) {
  // Cleared before the first return, so pDib is null in results without a bitmap and szPath is
  // terminated.
  std::memset(p, 0, sizeof *p);
  if (!pList) return PAGE_RECOG_END;
  IPageRecogHost* host = g_pPageRecogHost;
  const PageRecogSettings s = host ? host->GetSettings() : PageRecogSettings{};

  p->nVoiceLimit = s.nRecogVoiceLimit & 0xFF;
  p->nLanguage = s.nRecogLanguage;
  p->bText = (s.wRecogOptions & RECOG_OPTION_TEXT) ? 1 : 0;
  p->bTriplets = (s.wRecogOptions & RECOG_OPTION_TRIPLETS) ? 1 : 0;
  p->bEndings = (s.wRecogOptions & RECOG_OPTION_ENDINGS) ? 1 : 0;
  p->nPaperClass = static_cast<SHORT>(s.nDefaultPaperClass);
  p->nOrientation = static_cast<SHORT>(s.nDefaultOrientation);
  // A resolution of 0 or less counts as 300, which keeps the divisions defined; 2550 by 3300
  // pixels then make 8.5 by 11 inches. A header keeps these defaults, while a page returned with
  // its bitmap gets the list's measures.
  const double resolution = s.nDefaultResolution > 0 ? s.nDefaultResolution : 300;
  p->dMaxWidth = s.nDefaultWidth / resolution;
  p->dMaxHeight = s.nDefaultHeight / resolution;

  // The page handed over last is released now.
  if (CRecogFileItem* previous = pList->GetCurrent(); previous && previous->image.IsValid()) {
    // Must happen before GetFirst or GetNext moves the current position away from this entry. The
    // wait cursor ended here is the one begun when the page was returned.
    previous->image.Delete();
    if (host) host->EndWaitCursor();
  }

  CRecogFileItem* item = which == 0 ? pList->GetFirst() : pList->GetNext();
  if (!item) return PAGE_RECOG_END;
  const std::size_t length = static_cast<std::size_t>(item->strPath.GetLength());
  const bool fits = length < kPageRecogPathSize;
  // The last byte stays 0 from the memset: 255 characters fit, 256 are cut to 255. A header may
  // carry a cut name, since it returns before fits is tested.
  std::memcpy(p->szPath, item->strPath.c_str(), fits ? length : kPageRecogPathSize - 1);

  if (item->IsHeader()) return PAGE_RECOG_HEADER;

  p->nPage = item->nPage;
  // A path cut to fit would name another file in the score: the page fails instead.
  if (!fits) {
    std::memset(p->szPath, 0, sizeof p->szPath);
    return PAGE_RECOG_FAILED;
  }
  CImageBitmap& image = item->GetImage();
  if (!image.IsValid()) return PAGE_RECOG_FAILED;

  if (image.GetBitDepth() > 1) {
    if (host) host->BeginWaitCursor();
    int level = s.nScannerThreshold < 0 ? 0 : s.nScannerThreshold > 255 ? 255 : s.nScannerThreshold;
    int errors = CheckImageError(ImgThreshold(image.GetHandle(), 1, level, 0, 0, 0), __LINE__);
    if (host) host->EndWaitCursor();
    if (errors || image.GetBitDepth() != 1) {
      image.Delete();
      return PAGE_RECOG_FAILED;
    }
  }
  image.ExpandBits();
  BYTE* d = image.GetDib();
  if (!d || dib::Compression(d) != dib::kCompressionNone) {
    image.Delete();
    return PAGE_RECOG_FAILED;
  }
  // Rows are written in place, so this waits until the bitmap is known to be uncompressed.
  WhitenRowPadding(d);
  p->pDib = d;

  // Implausible resolutions are offered for correction; the page goes on either way.
  int xDpi = PpmToDpi(dib::XPelsPerMeter(d)), yDpi = PpmToDpi(dib::YPelsPerMeter(d));
  if (xDpi < 100 || xDpi > 1200 || yDpi < 100 || yDpi > 1200) {
    if (host && host->CorrectResolution(p->szPath, p->nPage, xDpi, yDpi)) {
      // 300 dpi becomes 11811 pixels per metre, which PpmToDpi reads back as 300.
      dib::SetXPelsPerMeter(d, static_cast<LONG>(xDpi * kInchesPerMetre));
      dib::SetYPelsPerMeter(d, static_cast<LONG>(yDpi * kInchesPerMetre));
    }
  }
  if (s.bShowImageInfo) image.ShowImageInfo(p->szPath, p->nPage);

  p->nOrientation = 1;
  p->dMaxWidth = pList->dMaxWidth;
  p->dMaxHeight = pList->dMaxHeight;
  // The maxima of the whole list are used, not this page's own size, so pages of one list share
  // paper class and orientation. Equal sides count as portrait.
  double longer = p->dMaxHeight;
  if (p->dMaxHeight < p->dMaxWidth) {
    p->nOrientation = 2;
    longer = p->dMaxWidth;
  }
  p->nPaperClass = static_cast<SHORT>(PaperClassOfSide(longer));

  if (host) host->BeginWaitCursor();
  return PAGE_RECOG_PAGE;
}

int GetFirstPageRecogParams(IPageRecogSource* document, PageRecogParams* p) {
  return document->GetPageRecogParams(p, 0);
}

int GetNextPageRecogParams(IPageRecogSource* document, PageRecogParams* p) {
  return document->GetPageRecogParams(p, 0x7fff);
}
