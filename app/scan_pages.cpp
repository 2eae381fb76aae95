/*
 * Scans a page and saves scanned pages as one TIFF file. AcquireWithScannerUI gets a page from the
 * scanner, turns it to one bit per pixel, checks its resolution and passes it to SaveScannedPages.
 * That function asks for a file name, writes the pages and can start recognition of the file. Both
 * work through the host, which frees pages, remembers folders and shows questions.
 */
#include "app/scan_pages.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/image_access.h"
#include "pageinput/page_file_writer.h"
#include "pageinput/recog_dialogs.h"
#include "pageinput/recog_strings.h"
#include "pageinput/scan_dlg.h"
#include "pageinput/staff_spacing.h"
#include "platform/files/paths.h"
#include "platform/framework/common_dialogs.h"
#include "platform/imaging/scanner.h"

namespace {

// These match the order of the filters in the save dialog, whose index counts from 1.
constexpr int kFilterUncompressed = 1;
constexpr int kFilterG4 = 2;

CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

CString WithTifExtension(const CString& path) {
  std::string p = path.c_str();
  const std::size_t slash = p.find_last_of("/\\");
  const std::size_t dot = p.rfind('.');
  // A dot counts as an extension only after the last slash: "/a.b/scan" becomes "/a.b/scan.TIF",
  // and "/a.b/scan.png" becomes the same.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
  return CString((p + ".TIF").c_str());
}

}  // namespace

int SaveScannedPages(IPageRecogHost& host, HIMAGE* pages, int& count, BOOL bRecognize, CWnd* parent) {
  if (!pages || count <= 0) return 0;
  // Open score documents are saved (the user is asked about modified ones) and closed before recognition.
  if (bRecognize && !host.SaveAndCloseScoreDocuments()) return 0;

  CFileDialog dlg(FALSE, ".TIF", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LoadText(IDS_TIFF_SAVE_FILTER),
                  parent);
  dlg.m_ofn.nFilterIndex = kFilterG4;
  const CString folder = host.GetFolder(RecogFolder::SaveImage);
  dlg.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.c_str();
  if (dlg.DoModal() != IDOK) return 0;
  const CString confirmed = dlg.GetPathName();
  // Remembered as soon as the dialog is confirmed, so a failed write still leaves the folder for
  // next time.
  host.StoreFolder(RecogFolder::SaveImage, platform::files::GetFolderOfPath(confirmed));
  const CString path = WithTifExtension(confirmed);
  // The extension change can name a file the dialog never asked about.
  if (!ConfirmReplace(confirmed, path)) return 0;
  const int format = dlg.m_ofn.nFilterIndex == kFilterUncompressed ? IMG_FORMAT_TIFF : IMG_FORMAT_TIFF_G4;

  CPageFileWriter writer;
  bool ok = writer.Begin(path, ".TIF");
  // The loop stops at the first page that fails, and Commit then does not run.
  for (int i = 0; i < count && ok; ++i) ok = writer.AddPage(pages[i], format);
  ok = ok && writer.Commit();
  if (!ok) {
    writer.Abort();
    CString text;
    AfxFormatString2(text, IDS_SCANS_NOT_SAVED, path, LoadText(writer.FailureText()));
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  host.FreeScannedPages(pages, count);
  host.AddToRecentFileList(path);
  // The file name is set only for the length of the recognition call and cleared right after it.
  host.SetScannedFile(path);
  if (bRecognize) host.RecognizeScannedFile();
  host.SetScannedFile("");
  return 1;
}

int AcquireWithScannerUI(IPageRecogHost& host, CWnd* parent) {
  HIMAGE pages[1] = {0};
  int count = 0;
  for (;;) {
    HIMAGE page = 0;
    const int errors = CheckImageError(AcquireScanPage(parent, 1, &page), __LINE__);
    if (errors || !ImgIsValid(page)) {
      // A page can arrive together with an error; it is not in pages yet, so it is deleted here.
      if (ImgIsValid(page)) ImgDelete(page);
      host.FreeScannedPages(pages, count);
      return 0;
    }
    LONG w = 0, h = 0;
    int bits = 0;
    ImgGetSize(page, &w, &h, &bits);
    // Grey or colour pages are reduced to black and white before the staff spacing is measured. A
    // threshold setting outside 0 to 255 is clamped, so 300 acts as 255.
    if (bits > 1) {
      host.BeginWaitCursor();
      CheckImageError(ImgThreshold(page, 1, std::clamp(host.GetScannerSettings().nThreshold, 0, 255), 0, 0, 0),
                      __LINE__);
      host.EndWaitCursor();
    }
    const ImageDpi dpi = GetImageDpi(page);
    int spacing = 0;
    MeasureStaffSpacing(page, TRUE, &spacing, dpi.y);
    // Zero means that there is no advice, and the page is kept without a question.
    if (const int advised = AdvisedScanResolution(dpi.y, spacing)) {
      CString text;
      text.Format(IDS_SCAN_RESOLUTION_ADVICE, advised);
      if (host.DoModalYesNo(IDS_IMPROPER_RESOLUTION, text, IDS_SCAN_RESET, IDS_SCAN_IGNORE) == IDYES) {
        ImgDelete(page);  // Reset: back to the scanner's window for another try
        continue;
      }
    }
    pages[0] = page;
    count = 1;
    break;
  }
  const int saved = SaveScannedPages(host, pages, count, FALSE, parent);
  // A save that did not happen leaves the page with us.
  host.FreeScannedPages(pages, count);
  return saved;
}
