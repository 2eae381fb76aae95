// The MIDI engine's small controls: the in-place editor bases (a combo box and a list box bound to the current
// MIDI document), the device combo box, the instrument combo box and the owner-drawn voice list box.
#pragma once

#include "platform/framework/controls.h"
#include "platform/gdi/gdi_objects.h"

namespace midi {

class CMidDoc;
class CMidiEvent;

// The list an in-place editor serves (a view's list of tracks or events). The controls need only these answers.
class CInPlaceOwner {
 public:
  virtual ~CInPlaceOwner() = default;
  // An inactive owner supplies neither track nor channel nor item size.
  virtual bool IsActive() const = 0;
  virtual int GetTrackIndex() const = 0;
  // The channel counted from 1.
  virtual int GetChannel() const = 0;
  virtual int GetItemWidth() const = 0;
  virtual int GetItemHeight() const = 0;
};

// Holder of the background brush an in-place editor paints with; null brush for none.
class CInPlaceBrushSource {
 public:
  virtual ~CInPlaceBrushSource() = default;
  virtual CBrush* GetBrush() = 0;
};

constexpr UINT kInPlaceComboId = 20877;
constexpr UINT kChanListBoxId = 20876;
constexpr int kAllDevices = 255;
constexpr int kInstrumentNameChars = 39;

// The fields both in-place bases add to their window base, in this order.
struct InPlaceFields {
  CMidDoc* m_pMidDoc = nullptr;  // the current document at creation; null turns editing off
  CInPlaceOwner* m_pOwnerList = nullptr;
  signed char m_nTrack = 127;      // none
  CMidiEvent* m_pEvent = nullptr;  // the event being edited
  CInPlaceBrushSource* m_pBrushSource = nullptr;
  int m_nValue = 10;
  // The item height of a rectangle h high: h - 3 before version 4 of the system, h - less from it on.
  static int ItemHeight(int h, int less);
};

class CInPlaceCombo : public CComboBox, public InPlaceFields {
  DECLARE_DYNAMIC(CInPlaceCombo)
 public:
  BOOL Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track);
  HBRUSH CtlColor(CDC* dc, UINT kind);
  void OnKeyDown(UINT ch, UINT rep, UINT flags);
  void OnKeyUp(UINT ch, UINT rep, UINT flags);
  void OnChar(UINT ch, UINT rep, UINT flags);
  // CBN_KILLFOCUS, CBN_CLOSEUP, CBN_SELENDOK: an undo step boundary while an event is edited.
  BOOL OnEditBoundary();

 protected:
  DECLARE_MESSAGE_MAP()
};

class CInPlaceListBox : public CListBox, public InPlaceFields {
  DECLARE_DYNAMIC(CInPlaceListBox)
 public:
  BOOL Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track);
  HBRUSH CtlColor(CDC* dc, UINT kind);
  void OnKeyDown(UINT ch, UINT rep, UINT flags);
  void OnKeyUp(UINT ch, UINT rep, UINT flags);
  void OnChar(UINT ch, UINT rep, UINT flags);

 protected:
  DECLARE_MESSAGE_MAP()
};

class CDevCombo : public CInPlaceCombo {
  DECLARE_DYNAMIC(CDevCombo)
 public:
  BOOL Create(const RECT& r, CWnd* parent, int selDevice, BOOL input, UINT id, BOOL allowAll, BOOL visible);
  // TRUE when at least one device was listed; with none the list is left as it was.
  BOOL Fill();

  int m_nSelDevice = 0;  // kAllDevices: "All devices"
  int m_bInput = 0;
  int m_bAllowAll = 0;
  int m_nLabelMode = 1;  // 0 device number, 1 letter, 2 device name
};

class CInsCombo : public CInPlaceCombo {
  DECLARE_DYNAMIC(CInsCombo)
 public:
  BOOL Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track);
  void Fill(CInPlaceOwner* owner, CMidiEvent* event);
};

class CChanListBox : public CInPlaceListBox {
  DECLARE_DYNCREATE(CChanListBox)
 public:
  CChanListBox();
  BOOL Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track, CFont* font);
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  // The track whose voices the list shows: the control's index lowered to the last track; kNoTrack without one.
  int ShownTrack() const;
  const CBitmap& Bitmap() const { return m_bitmap; }

  HCURSOR m_hCursor = nullptr;
  BOOL m_bCreated = FALSE;

 private:
  CBitmap m_bitmap;  // drawn for items whose data is 0
  DECLARE_MESSAGE_MAP()
};

}  // namespace midi

// The combo boxes the host puts into its dialogs. Each returns the control, also when its window could not be
// made; the caller owns it.
extern "C" {
midi::CDevCombo* VLMMIDI_CreateDevCombo(CWnd* parent, int id);
midi::CInsCombo* VLMMIDI_CreateInsCombo(void* key, void* score, CWnd* parent);
}
