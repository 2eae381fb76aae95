// The page list of a recognition run and the page records handed to the recognition driver: CRecogFileItem and
// CRecogFileList, PageRecogParams, the supplier that fills a record for the header and then each page, and the
// paper-size table.
#pragma once

#include <list>

#include "pageinput/image_access.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

class CRecogFileList;

//----------------------------------------------------------------------------------------------------------------
// CRecogFileItem: one entry of a page list
//----------------------------------------------------------------------------------------------------------------
class CRecogFileItem {
 public:
  // A page entry (group null) or a score-part header entry (group non-null, owned by the entry).
  CRecogFileItem(const char* path, int page, CRecogFileList* group);
  ~CRecogFileItem();
  CRecogFileItem(const CRecogFileItem&) = delete;
  CRecogFileItem& operator=(const CRecogFileItem&) = delete;

  // The entry's image; loads page nPage of strPath first when none is held. A failed load leaves it empty.
  CImageBitmap& GetImage();
  bool IsHeader() const { return pGroup != nullptr; }

  CString strPath;         // the image file's path; for a header, the part's name
  CImageBitmap image;      // empty until the page is first needed
  int nPage;               // page in the file, from 1; 0 for a header
  CRecogFileList* pGroup;  // null for a page entry
};

//----------------------------------------------------------------------------------------------------------------
// CRecogFileList: an ordered list of entries, owned by it
//----------------------------------------------------------------------------------------------------------------
class CRecogFileList {
 public:
  using POSITION = std::list<CRecogFileItem*>::iterator;

  CRecogFileList();
  ~CRecogFileList();
  CRecogFileList(const CRecogFileList&) = delete;
  CRecogFileList& operator=(const CRecogFileList&) = delete;

  // The list takes ownership of item.
  void AddTail(CRecogFileItem* item);
  // Takes the first entry out of the list; the caller owns it. Null for an empty list.
  CRecogFileItem* RemoveHead();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  const std::list<CRecogFileItem*>& Items() const { return m_items; }

  // Both positions to the head; null for an empty list, else the head (posNext moves one on).
  CRecogFileItem* GetFirst();
  // posCurrent = posNext; null at the end, else that entry (posNext moves one on).
  CRecogFileItem* GetNext();
  // The entry last returned by GetFirst or GetNext, or null.
  CRecogFileItem* GetCurrent();
  // Destroys every entry.
  void DeleteAll();

  double dMaxWidth;   // largest page width over the list, inches (0 until the page chooser fills it)
  double dMaxHeight;  // largest page height, inches

 private:
  std::list<CRecogFileItem*> m_items;
  POSITION posNext;
  POSITION posCurrent;
};

//----------------------------------------------------------------------------------------------------------------
// PageRecogParams: one list entry described to the recognition driver
//----------------------------------------------------------------------------------------------------------------
constexpr std::size_t kPageRecogPathSize = 256;

struct PageRecogParams {
  char szPath[kPageRecogPathSize];  // the page's image file, or the part's name (header)
  int nPage;                        // page in the file, from 1; 0 for the header
  BYTE* pDib;          // the page as a packed 1-bit DIB owned by the page's CImageBitmap; null for the header
  int nReserved;       // always 0
  SHORT nPaperClass;   // 1..4, row of the paper table
  SHORT nOrientation;  // 1 portrait, 2 landscape
  double dMaxWidth;    // page width, inches
  double dMaxHeight;   // page height, inches
  int nVoiceLimit;     // 1..4 (4 = no limit)
  int nLanguage;       // dictionary 0..9 (9 = no spell check)
  int bText;           // option Text Recognition
  int bTriplets;       // option Triplets Recognition
  int bEndings;        // option Recognize Endings
};

// Results of the supplier.
constexpr int PAGE_RECOG_END = 0;     // no list, or no further entry
constexpr int PAGE_RECOG_HEADER = 1;  // the record is a score-part header
constexpr int PAGE_RECOG_PAGE = 2;    // the record is a page with its bitmap
// The entry is a page that cannot be handed over (its image did not load, or its path does not fit szPath):
// szPath (when it fits) and nPage name it, pDib is null. The driver treats it as a page whose recognition failed
// and asks whether to go on; the pages after it still follow.
constexpr int PAGE_RECOG_FAILED = 3;

// Recognition option bits.
constexpr WORD RECOG_OPTION_AUTO_PREVIEW = 0x01;
constexpr WORD RECOG_OPTION_ENDINGS = 0x02;
constexpr WORD RECOG_OPTION_JOIN_VOICES = 0x04;
constexpr WORD RECOG_OPTION_TEXT = 0x10;
constexpr WORD RECOG_OPTION_TRIPLETS = 0x80;
constexpr int kDefaultScannerThreshold = 176;

// What the supplier reads of the application at the moment of each call.
struct PageRecogSettings {
  int nRecogVoiceLimit = 4;                          // persisted voice limit; its low byte is the limit
  int nRecogLanguage = 9;                            // dictionary 0..9
  WORD wRecogOptions = 0;                            // option bits above
  int nScannerThreshold = kDefaultScannerThreshold;  // threshold byte of the scanner settings
  bool bShowImageInfo = false;                       // view setting bit 0x4000: image information before recognition
  int nDefaultPaperClass = 1;                        // the document settings' default page format
  int nDefaultOrientation = 1;
  int nDefaultWidth = 2550;      // pixels
  int nDefaultHeight = 3300;     // pixels
  int nDefaultResolution = 300;  // dots per inch
};

// The persisted scanner settings.
constexpr WORD SCANNER_CROP_WITH_MOUSE = 0x01;
constexpr WORD SCANNER_DESKEW = 0x02;
constexpr WORD SCANNER_AUTO_PREVIEW = 0x04;
constexpr WORD SCANNER_OWN_WINDOW = 0x08;
constexpr WORD SCANNER_CROPPING = 0x10;
constexpr WORD SCANNER_INVERT = 0x20;
constexpr WORD SCANNER_GRAYSCALE = 0x40;
constexpr WORD SCANNER_AUTO_RESOLUTION = 0x80;
struct ScannerSettings {
  WORD wFlags = 0;
  int nResolution = 350;  // dots per inch
  int nBrightness = 0;    // -100..100
  int nContrast = 0;      // -100..100
  int nThreshold = kDefaultScannerThreshold;
  int nSource = 0;  // 0 manual, 1 automatic feeder
};

// The persisted folders of recognition set-up.
enum class RecogFolder { Recog, SaveImage };

// The application side of page input: the supplier's settings, the Image Resolution Correction dialog (template
// 252) and the wait cursor, and what the recognition set-up dialogs and scanning need of the shell. The
// application installs one at start-up.
class IPageRecogHost {
 public:
  virtual ~IPageRecogHost() = default;
  virtual PageRecogSettings GetSettings() = 0;
  // Shows the dialog with the path, page and both resolutions; true on OK with the entered values in xDpi and yDpi.
  virtual bool CorrectResolution(const char* path, int page, int& xDpi, int& yDpi) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // -- What the recognition set-up dialogs and scanning read and write --------------------------------------------
  // The persisted recognition options (voice limit 1..4, dictionary 0..9, option word); GetSettings reads them.
  virtual void StoreRecogOptions(int voiceLimit, int language, WORD options) = 0;
  virtual ScannerSettings GetScannerSettings() = 0;
  virtual void StoreScannerSettings(const ScannerSettings& settings) = 0;
  // g_strDirRecog (Add Files) and g_strDirSaveImage (saved scans and Save As).
  virtual CString GetFolder(RecogFolder which) = 0;
  virtual void StoreFolder(RecogFolder which, const char* folder) = 0;
  // Application setting bit 0x200: ask for the score part's name when Begin Recognition takes pages.
  virtual bool AsksPartName() = 0;
  // m_bFirstHostCall of the application.
  virtual bool IsFirstHostCall() = 0;
  virtual void AddToRecentFileList(const char* path) = 0;
  // The application's About command.
  virtual void ShowAbout() = 0;
  // CMessageDlg::DoModalYesNo: IDYES for the first button.
  virtual int DoModalYesNo(UINT captionId, const char* text, UINT firstButtonId, UINT secondButtonId) = 0;
  // CNotationApp::FreeScannedPages: deletes the images from the last down and sets the count to 0.
  virtual int FreeScannedPages(HIMAGE* images, int& count) = 0;
  // m_strScannedFile: the multi-page file of the last scan; empty forgets it.
  virtual void SetScannedFile(const char* path) = 0;
  // Before recognizing scans: saves (asking, as save-all-modified does) and closes the open score documents and
  // tells the MIDI engine; false when the user stopped it.
  virtual bool SaveAndCloseScoreDocuments() = 0;
  // Recognizes the scanned file: again into the active score document when there is one, else into a new one.
  virtual void RecognizeScannedFile() = 0;
};
void SetPageRecogHost(IPageRecogHost* host);
IPageRecogHost* GetPageRecogHost();

// The score document's supplier: fills the record for the first entry (which = 0) or the next one (any other
// value) of the list. Returns a PAGE_RECOG_ result.
int GetPageRecogParams(CRecogFileList* pList, PageRecogParams* pParams, int which);

// What the recognition driver calls: the score document fills records from its page list.
class IPageRecogSource {
 public:
  virtual ~IPageRecogSource() = default;
  virtual int GetPageRecogParams(PageRecogParams* pParams, int which) = 0;
};
// which = 0, then which = 0x7fff.
int GetFirstPageRecogParams(IPageRecogSource* document, PageRecogParams* pParams);
int GetNextPageRecogParams(IPageRecogSource* document, PageRecogParams* pParams);

// Paper table by class 1..4 (inches); any other class reads the row of class 4 (other paper, 8.5 x 11).
double GetPaperWidth(int paperClass);
double GetPaperHeight(int paperClass);
// Class by the longer page side: <= 11.0 -> 1, <= 11.7 -> 2, <= 14.0 -> 3, else 4.
int PaperClassOfSide(double longerSide);
// Dots per inch of a resolution in pixels per metre, rounded by adding 0.5.
int PpmToDpi(LONG ppm);
