// The score document: it owns one score (its workspace and its score object) and, while a recognition is being
// prepared, the list of page images chosen for it. A new document is built by what the application flags ask
// for (recognition, the MIDI route, a NIFF import); KVX files open and save. The services other parts call
// (backup copy, view rows, page images, the document of a score) are in kvx_doc_services.cpp.
#pragma once

#include "pageinput/page_records.h"
#include "platform/framework/docview.h"

class CKVXScore;
class CScoreBase;
class CImageBitmap;
struct ScoreWorkspace;
struct ScoreRoot;

constexpr UINT IDS_BACKUP_CREATED = 37;
constexpr UINT IDS_RECOGNITION_FAILED = 40;
constexpr UINT IDS_INVALID_IMAGE_ASSOCIATIONS = 77;
constexpr UINT IDS_VOICES_DROPPED = 127;
constexpr UINT IDS_CONTINUE = 57357;
constexpr UINT IDS_RE_RECOGNIZE = 57358;
constexpr UINT IDS_MIDI_REBUILD = 256;
constexpr UINT IDR_SAVE_FILTER = 66;
constexpr UINT ID_REMOVE_PART = 32831;
constexpr UINT ID_REMOVE_SYSTEM = 32833;
constexpr UINT ID_GROUP_NONE = 32951, ID_GROUP_BRACKETS = 32952, ID_GROUP_BRACES = 32953;

class CKVXDoc : public CDocument, public IPageRecogSource {
  DECLARE_DYNCREATE(CKVXDoc)
 public:
  CKVXDoc();
  ~CKVXDoc() override;

  void Serialize(CArchive&) override {}
  BOOL IsModified() override;
  void SetModifiedFlag(BOOL modified = TRUE) override;
  void DeleteContents() override;
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnSaveDocument(const char* path) override;
  void OnCloseDocument() override;
  BOOL DoSave(const char* path, BOOL replace = TRUE) override;

  BOOL RecognizeNewScore();
  BOOL ReRecognize();
  BOOL SelectPageImages();
  BOOL ImportMidiFile();
  BOOL ImportScoreFile();

  // The recognition driver asks for the list's entries through this.
  int GetPageRecogParams(PageRecogParams* params, int which) override;

  // Services (kvx_doc_services.cpp).
  BOOL CreateBackupCopy();
  int GetViewRow(CView* view);
  int CountViews(CView* view);
  BOOL PageImageExists(int row);
  BOOL GetPageImagePath(int row);
  BOOL ResolveImagePath(char* path);
  BOOL CheckImageAssociations();
  // The 1-bit page image of the page at the row for the image pane: the image centred on a white page at least
  // as large as the page format.
  BOOL LoadPageImage(int row, CImageBitmap* out);
  BYTE OnViewDelete(int a, int b);
  BYTE OnViewMouseDown(int a, int b, int c, int d, int e);
  BYTE OnViewCut(int a);

  void OnUpdateRecognize(CCmdUI* ui);
  void OnUpdateRemovePart(CCmdUI* ui);
  void OnUpdateRemoveSystem(CCmdUI* ui);

  // Commands (kvx_doc_commands.cpp).
  // A mode command: the tool bits become bits, the cursor follows, then the edit-shape state is brought in line.
  void SetToolMode(DWORD bits);
  // Keeps the score's edit-shape state in line with the tool mode.
  void SyncEditShape();
  // The zoom or edit-shape toggle: into the mode, saving the mode before it, or back to the saved mode.
  void ToggleToolMode(DWORD bit);
  // The document's score-formatting step: it performs no formatting and answers 0.
  int FormatScoreStep(CScoreBase* score);
  void EmptyHandler();
  void OnModeInsert();
  void OnModeChange();
  void OnModeDeleteGroup();
  void OnModeDeleteAny();
  void OnZoomToggle();
  void OnEditShapeToggle();
  void OnEscape();
  void OnUpdateToolMode(CCmdUI* ui);
  void OnInsertChangeShortcut();
  void OnDotShortcut();
  void OnMultipleTieShortcut();
  void OnBeamCycleShortcut();
  void OnDeleteSwapShortcut();
  void OnClusterShortcut();
  void OnBeamToggleShortcut();
  void OnAccidentalGroupSize(UINT id);
  void OnUpdateAccidentalGroupSize(CCmdUI* ui);
  void OnTupletStyle(UINT id);
  void OnUpdateTupletStyle(CCmdUI* ui);
  void OnNotationOption(UINT id);
  void OnUpdateNotationOption(CCmdUI* ui);
  void OnPlaybackOption(UINT id);
  void OnUpdatePlaybackOption(CCmdUI* ui);
  void OnDocOption(UINT id);
  void OnUpdateDocOption(CCmdUI* ui);
  void OnRefreshMidi();
  void OnDrumSet();
  void OnDeleteTies();
  void OnUpdateDeleteTies(CCmdUI* ui);
  void OnNumberFirstMeasure();
  void OnUpdateNumberFirstMeasure(CCmdUI* ui);
  void OnAdvancedMeasureNumbering();
  void OnStaffGrouping(UINT id);
  void OnUpdateStaffGrouping(CCmdUI* ui);
  void OnUnifySignatures();
  void OnFormatScore();
  void OnUpdateSave(CCmdUI* ui);
  void OnUpdateNewWindow(CCmdUI* ui);
  void OnUpdateUndoRedo(CCmdUI* ui);
  void OnUpdateInsertStaff(CCmdUI* ui);
  void OnUpdateRemoveStaff(CCmdUI* ui);
  void OnUpdateStemDirection(CCmdUI* ui);

  CRecogFileList* m_pPageList = nullptr;
  BOOL m_bHasPageImages = FALSE;
  int m_nViewCount = 0;
  int m_nSaveFormat = 0;
  CString m_strFolder;
  CKVXScore* m_pScore = nullptr;
  ScoreWorkspace* m_pWorkspace = nullptr;
  UINT m_nGroupingCmd = ID_GROUP_NONE;

 private:
  // The found image path for a stored one (steps of the page-image search); empty when none exists.
  CString FindImagePath(const CString& stored, bool* byFolder);
  // Stores a found path in the page (when it fits) and marks the document modified.
  void RewriteImagePath(char* pagePath, const CString& found);
  // A new score object with a fresh root on the workspace, linked to a new MIDI document.
  void MakeNewScore();
  // Recognises the page list; negative on failure.
  int RunRecognition();
  bool VoicesDropped();
  DECLARE_MESSAGE_MAP()
};

// Unit kinds 0 device dots, 1 inches, 2 metres.
double ConvertUnits(double value, int from, int to, int density);
// Stubs other parts call where a check has no work in this design.
int StubReturnFalse(int);
int StubReturnFalse3(int, int, int);

// The open score document whose score works on the score root; the workspace current before stays current.
CKVXDoc* FindDocOfScore(ScoreRoot* score);
int WriteUndoSnapshotOfScoreInDocuments(ScoreRoot* score, char* nameBuffer);
// Deletes the file when it exists (a failure raises the file exception); FALSE when there is none.
BOOL DeleteFileIfExists(const char* path);
