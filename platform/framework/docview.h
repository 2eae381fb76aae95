// Documents, views and frames in the framework's order: a template makes the document, then the frame, whose
// client creation makes the view; the document's new or open step runs while the frame is hidden and its views
// have had no initial update; then the frame gets its initial update and is shown. Also the multi-document
// main frame and its child frames, the splitter with shared scroll bars, and the scroll view.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/app.h"
#include "platform/framework/controls.h"
#include "platform/framework/menu.h"
#include "platform/files/archive.h"

class CDocument;
class CView;
class CScrollBar;
// Views standing in a dynamic splitter use its shared bars; null for any other window.
CScrollBar* SplitterScrollBarFor(const CWnd* pane, int bar);
class CFrameWnd;
class CMDIChildWnd;
class CSplitterWnd;

struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)
 public:
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  ~CDocTemplate() override;

  // Part of the document string (resource string resourceId, parts separated by '\n').
  BOOL GetDocString(CString& out, DocStringIndex index) const;
  virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) = 0;
  virtual CDocument* CreateNewDocument();
  virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
  virtual void AddDocument(CDocument* doc);
  virtual void RemoveDocument(CDocument* doc);
  virtual POSITION GetFirstDocPosition() const;
  virtual CDocument* GetNextDoc(POSITION& pos) const;
  virtual void SetDefaultTitle(CDocument* doc);
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL endSession);
  UINT GetResourceId() const { return m_nIDResource; }

  UINT m_nIDResource;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;

 protected:
  std::vector<CDocument*> m_docs;
  int m_nUntitledCount = 0;
};

class CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)
 public:
  using CDocTemplate::CDocTemplate;
  CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) override;
};

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  CDocument();
  ~CDocument() override;

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const char* path);
  virtual BOOL OnSaveDocument(const char* path);
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  virtual void Serialize(CArchive&) {}
  virtual BOOL DoSave(const char* path, BOOL replace = TRUE);
  virtual BOOL DoFileSave();
  virtual BOOL SaveModified();
  virtual BOOL CanCloseFrame(CFrameWnd* frame);
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  virtual void SetPathName(const char* path, BOOL addToMru = TRUE);
  const CString& GetPathName() const { return m_strPathName; }
  virtual void SetTitle(const char* title);
  const CString& GetTitle() const { return m_strTitle; }
  // Every view but the sender gets OnUpdate.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  POSITION GetFirstViewPosition() const;
  CView* GetNextView(POSITION& pos) const;
  void AddView(CView* view);
  void RemoveView(CView* view);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  virtual void OnChangedViewList();
  void OnFileSave();
  void OnFileSaveAs();
  void OnFileClose();

  CString m_strTitle;
  CString m_strPathName;
  CDocTemplate* m_pDocTemplate = nullptr;
  BOOL m_bModified = FALSE;
  BOOL m_bAutoDelete = TRUE;
  BOOL m_bEmbedded = FALSE;

 private:
  friend class CDocTemplate;
  std::vector<CView*> m_views;
  DECLARE_MESSAGE_MAP()
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 public:
  CView() = default;
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnDraw(CDC* dc) = 0;
  virtual void OnPrepareDC(CDC* dc, void* printInfo = nullptr);
  virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  void PostNcDestroy() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // In a dynamic splitter the panes use its shared scroll bars.
  CScrollBar* GetScrollBarCtrl(int bar) const override { return SplitterScrollBarFor(this, bar); }
  // Sends WM_INITIALUPDATE handling here.
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  int m_nInitialUpdates = 0;  // how many initial updates this view had

 protected:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;
  DECLARE_MESSAGE_MAP()
};

class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)
 public:
  static const SIZE sizeDefault;
  void SetScrollSizes(int mapMode, SIZE total, const SIZE& page = sizeDefault, const SIZE& line = sizeDefault);
  CPoint GetScrollPosition() const;
  void ScrollToPosition(POINT p);
  CSize GetTotalSize() const { return m_totalLog; }
  int GetMapMode() const { return m_nMapMode; }
  bool IsMapModeSet() const { return m_nMapMode != 0; }
  void FillOutsideRect(CDC* dc, CBrush* brush);
  void OnPrepareDC(CDC* dc, void* printInfo = nullptr) override;
  // Scroll code handling; bDoScroll false only computes whether a scroll would happen.
  virtual BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE);
  virtual BOOL OnScrollBy(CSize size, BOOL doScroll = TRUE);
  void OnSize(UINT type, int cx, int cy);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);

 protected:
  void UpdateBars();
  int m_nMapMode = 0;
  CSize m_totalLog, m_pageDev, m_lineDev;
  DECLARE_MESSAGE_MAP()
};

class CControlBar;
class CDockState;

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, CCreateContext* context = nullptr);
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  // The window class LoadFrame creates the frame with (registered on first use); null for none.
  virtual const char* FrameClassName() { return nullptr; }
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  virtual CView* GetActiveView() const { return m_pActiveView; }
  virtual void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CFrameWnd* GetActiveFrame() { return this; }
  virtual CDocument* GetActiveDocument();
  virtual void ActivateFrame(int cmdShow = -1);
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  virtual void RecalcLayout(BOOL notify = TRUE);
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void PostNcDestroy() override;
  BOOL IsFrameWnd() const { return TRUE; }
  // Runs command updates of every control bar (the idle-time update).
  void OnIdleUpdateCmdUI();
  int OnCreate(LPCREATESTRUCT cs);
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  // Control bars and docking (a reduced dock state: which bars show and on which side).
  void EnableDocking(DWORD sides) { m_dockSides = sides; }
  void DockControlBar(CControlBar* bar, UINT side = 0);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  CControlBar* GetControlBar(UINT id) const;
  void SaveBarState(const char* profileName) const;
  void LoadBarState(const char* profileName);
  void GetDockState(CDockState& state) const;
  // Bars the state names take its visibility and side; bars it does not name, and records of bars the frame
  // lacks, are left alone.
  void SetDockState(const CDockState& state);
  void AddControlBar(CControlBar* bar);
  void RemoveControlBar(CControlBar* bar);
  std::vector<CControlBar*> ControlBars() const { return m_bars; }
  void OnUpdateControlBarMenu(CCmdUI* ui);
  BOOL OnBarCheck(UINT id);

  HACCEL m_hAccelTable = nullptr;
  UINT m_nIDHelp = 0;
  CMenu m_menu;
  CString m_strTitle;

 protected:
  CView* m_pActiveView = nullptr;
  std::vector<CControlBar*> m_bars;
  DWORD m_dockSides = 0;
  DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd;

class CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNAMIC(CMDIFrameWnd)
 public:
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  // The framework's main-frame class, registered on first use.
  const char* FrameClassName() override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIActivate(CWnd* child);
  void MDITile(int how = 0);
  void MDICascade();
  void MDINext();
  CFrameWnd* GetActiveFrame() override;
  CView* GetActiveView() const override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void RecalcLayout(BOOL notify = TRUE) override;
  void OnWindowTile() { MDITile(); }
  void OnWindowCascade() { MDICascade(); }
  void OnWindowNew();
  // The client window that holds the child frames: the object that handles its messages, which a subclass of
  // the frame may have replaced by subclassing it.
  CWnd& MDIClient() const;
  HWND m_hWndMDIClient = nullptr;

 private:
  friend class CMDIChildWnd;
  HWND m_activeChild = nullptr;
  CWnd m_wndDefaultClient;
  DECLARE_MESSAGE_MAP()
};

// The class the framework gives its main frames.
constexpr const char* kMDIFrameClassName = "MDIFrame";

class CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)
 public:
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  virtual BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect,
                      CMDIFrameWnd* parent, CCreateContext* context);
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate();
  void MDIDestroy();
  // A child frame goes through its MDI client (WM_MDIDESTROY), whose default processing destroys it.
  BOOL DestroyWindow() override;
  void MDIMaximize() { ShowWindow(SW_MAXIMIZE); }
  void MDIRestore() { ShowWindow(SW_RESTORE); }
  void ActivateFrame(int cmdShow = -1) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  void OnDestroy();

 private:
  bool m_bMDIDestroying = false;
  DECLARE_MESSAGE_MAP()
};

// A splitter of rows and columns whose panes are views; a dynamic splitter shares its scroll bars between panes.
class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)
 public:
  CSplitterWnd() = default;
  ~CSplitterWnd() override;
  // A dynamic splitter: up to maxRows x maxCols panes, starting with one; the first view comes from the context.
  BOOL Create(CWnd* parent, int maxRows, int maxCols, SIZE minPane, CCreateContext* context,
              DWORD style = WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, UINT id = AFX_IDW_PANE_FIRST);
  // A static splitter of fixed panes, filled by CreateView.
  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_PANE_FIRST);
  virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initial, CCreateContext* context);
  virtual void DeleteView(int row, int col);
  virtual BOOL SplitRow(int cyBefore);
  virtual BOOL SplitColumn(int cxBefore);
  virtual void DeleteRow(int row);
  virtual void DeleteColumn(int col);
  virtual void OnDrawSplitter(CDC* dc, int type, const RECT& r);
  void SetRowInfo(int row, int ideal, int minimum);
  void GetRowInfo(int row, int& current, int& minimum) const;
  int GetRowIdeal(int row) const { return row >= 0 && row < 16 ? m_rowIdeal[static_cast<std::size_t>(row)] : 0; }
  void SetColumnInfo(int col, int ideal, int minimum);
  int GetRowCount() const { return m_rows; }
  int GetColumnCount() const { return m_cols; }
  int GetMaxRowCount() const { return m_maxRows; }
  CWnd* GetPane(int row, int col) const;
  int IdFromRowCol(int row, int col) const { return static_cast<int>(AFX_IDW_PANE_FIRST + row * 16 + col); }
  BOOL IsChildPane(CWnd* wnd, int* row, int* col) const;
  CWnd* GetActivePane(int* row = nullptr, int* col = nullptr) const;
  void SetActivePane(int row, int col, CWnd* wnd = nullptr);
  // The shared bars: one horizontal bar per column, one vertical bar per row (dynamic splitters).
  CScrollBar* GetSharedScrollBar(int bar, int index) const;
  // Exchanges which pane slot two views stand in (the pane ids follow the slots).
  void SwapPanes(int row1, int col1, int row2, int col2);
  void RecalcLayout();
  void OnSize(UINT type, int cx, int cy);
  // Commands of the splitter's own children (buttons beside its bars) go on to the frame, which routes them to
  // the active view.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // A shared bar's scroll goes to every pane of its row (vertical) or column (horizontal).
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

 private:
  struct Pane {
    CWnd* wnd = nullptr;
  };
  Pane& At(int r, int c) { return m_panes[static_cast<std::size_t>(r * 16 + c)]; }
  const Pane& At(int r, int c) const { return m_panes[static_cast<std::size_t>(r * 16 + c)]; }
  int m_rows = 0, m_cols = 0, m_maxRows = 1, m_maxCols = 1;
  bool m_dynamic = false;
  CSize m_minPane;
  std::vector<Pane> m_panes = std::vector<Pane>(256);
  std::vector<int> m_rowIdeal = std::vector<int>(16, 0), m_rowMin = std::vector<int>(16, 0);
  std::vector<int> m_colIdeal = std::vector<int>(16, 0), m_colMin = std::vector<int>(16, 0);
  std::vector<std::unique_ptr<CScrollBar>> m_hBars, m_vBars;
  const CRuntimeClass* m_viewClass = nullptr;
  CCreateContext m_context;
  int m_activeRow = 0, m_activeCol = 0;
  DECLARE_MESSAGE_MAP()
};

