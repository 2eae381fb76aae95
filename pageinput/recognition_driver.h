// The recognition driver: the page images of a document's page list recognized page by page into one new score
// part of the current score. Each page is run-length encoded and analysed (staves, systems, barlines), written into
// a new page of the score, read for its symbols through the hook of symbol_recognition.h and its measures
// numbered; after the last page the new score part gets its part list, instruments and page format, its empty
// measures are filled and its key signatures unified.
#pragma once

#include <string>

#include "pageinput/page_records.h"
#include "score/score.h"

// Numbers of the driver's texts in the string table (resources/strings/recognition_driver.txt).
constexpr UINT IDS_RECOGNITION_PROGRESS = 258;
constexpr UINT IDS_RECOGNITION_OF_FILE = 24594;
constexpr UINT IDS_RECOGNITION_PLEASE_WAIT = 24595;
constexpr UINT IDS_PART_NUMBER = 24698;

// Recognizes the document's pages into a new score part inserted after row 0's current one of the workspace's
// current score. Returns the pages recognized; -1 when none was, when the user cancelled (the new score part is
// then gone and conversion and undo are as they were) or when the cursor cannot be placed at the end; 0 when the
// workspace has no current score.
int RecognizeImageFiles(ScoreWorkspace* ws, IPageRecogSource* document);

// One page into a new page after row 0's current one of the current score part. 1 when recognized; 0 otherwise,
// the new page (when one was inserted) then left for the caller to delete.
int RecognizePage(ScoreWorkspace* ws, ScoreRoot* score, PageRecogParams* page);

// Allocates the page buffers, encodes the page (bits: its first pixel row byte) and finds its staves, systems
// and barlines. Nonzero when all succeeded; the buffers stay until ReleasePageBuffers.
short AnalyzePageLayout(const BYTE* bits, ScoreRoot* score);

// Enlarges the new page (row 0 on it) to the largest page of the list, keeping its content centred, and writes
// the score part's page format at 300 dpi. Returns 1.
int ScalePageMetrics(ScoreRoot* score, const PageRecogParams* page);

// The part list, instrument and name set-up of the new score part after the last page (row on the score part).
void SetUpRecognizedPart(ScoreRoot* score, short row, BYTE kind);

// Set the set flag of the page format, respectively the part list, at row 0's level. 1, or 0 when there is none.
int MarkPageFormatSet(ScoreRoot* score);
int MarkPartListSet(ScoreRoot* score);

// The page's resolution in dots per inch from the header's pixels per metre (truncated; 0 gives 300), clamped
// to the range of a short, so that a header beyond it reads as an unworkable resolution rather than wrapping.
short PageDpiOfPelsPerMeter(LONG ppm);

// The progress text of a page: the file name (behind the path's last separator), its page number when above 1.
std::string RecognitionProgressText(const char* path, int page);
