// Steps of the recognition road that live in other subsystems and are reached through this table: the Begin
// Recognition and Recognition Options dialogs, the recognition of the page list, the score-to-MIDI conversion,
// the NIFF writer and the NIFF importer. Each subsystem's wiring fills its entries as the library starts (one line
// in LibraryStart, app/library_entry.cpp); a null entry is a step this build does not hold, and a host call that
// needs one ends cleanly with a message naming what is missing.
#pragma once

#include "platform/text/cstring.h"
#include "platform/types.h"

class CWnd;
class CKVXDoc;
class CKVXScore;
class CRecogFileList;
class IPageRecogSource;
struct ScoreWorkspace;
struct ScoreRoot;

struct AppRoadServices {
  // The Begin Recognition dialog (template 11007): fills the list; IDOK when pages were chosen.
  int (*BeginRecognitionDialog)(CRecogFileList* list, CWnd* parent);
  // The Recognition Options dialog (template 20783): IDOK or IDCANCEL.
  int (*RecognitionOptionsDialog)(CWnd* parent);
  // Recognises the document's page list into the workspace's current score: the number of pages recognised,
  // negative when none was or the user cancelled.
  int (*RecognizeImageFiles)(ScoreWorkspace* ws, IPageRecogSource* document);
  // The score-to-MIDI conversion.
  LONG (*ScoreMidiRebuild)(ScoreRoot* score, int row, UINT textId);
  void (*EnableBeamRelayout)();
  void (*DisableBeamRelayout)();
  BOOL (*GetVoiceOverflowFlag)();
  void (*ClearVoiceOverflowFlag)();
  // Writes the score as a NIFF file: 0 success, 1 the NIFF data could not be built, 2 the file failed.
  int (*ExportNiff)(CKVXScore* score, const char* path);
  // Builds the document's score from the NIFF file named by g_strImportPath; nonzero on success.
  BOOL (*ImportNiff)(CKVXDoc* document);
};

// Registers the table's non-null entries; the others keep what was registered before. Null empties the table.
void SetAppRoadServices(const AppRoadServices* table);
const AppRoadServices& AppRoad();
// The steps a host call needs that are not registered, as "a, b, c"; empty when the road is complete.
CString MissingHostRoadSteps();
