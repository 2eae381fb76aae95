// The application's two scanning members, CNotationApp::SaveScannedPages and CNotationApp::AcquireWithScannerUI,
// as functions over the page-input host until the application object takes them over: each member calls the
// function of the same name with the application's page-input host.
#pragma once

#include "pageinput/page_records.h"
#include "platform/imaging/imaging.h"

class CWnd;

// Saves the scanned pages as one multi-page TIFF chosen in a save dialog (uncompressed or CCITT G4), then, with
// bRecognize, recognizes it. The pages are freed only once the file is complete; a failed write keeps them and
// the file that was there. Returns 1 when the file was written, else 0.
int SaveScannedPages(IPageRecogHost& host, HIMAGE* pages, int& count, BOOL bRecognize, CWnd* parent = nullptr);

// Scans one page through the scanner's own window, offers a better resolution when its staff-line spacing is far
// from 23 pixels, and saves it without recognition. Returns what SaveScannedPages returned, 0 on cancel or error.
int AcquireWithScannerUI(IPageRecogHost& host, CWnd* parent = nullptr);
