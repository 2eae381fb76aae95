// A window that shows a controller curve in a zoomable, scrollable plot and lets the user draw values with the
// mouse. Nothing in the system opens one; it runs on the headless window framework.
#pragma once

#include <vector>

#include "midi/convert/controller_curve.h"
#include "platform/framework/controls.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/gdi_objects.h"

class CGrCtCurveWnd : public CWnd {
 public:
  // Mouse modes, shared by every curve window.
  enum MouseMode { kDraw = 0, kOutside = 1, kValueAxis = 10, kXAxis = 11, kZoom = 20 };
  // Space the axes take at the plot's left (values) and bottom (x), pixels.
  static constexpr int kValueAxisWidth = 32;
  static constexpr int kXAxisHeight = 16;
  static constexpr UINT kVScrollId = 1, kHScrollId = 2;

  CGrCtCurveWnd();
  ~CGrCtCurveWnd() override;

  // A child (or, without a parent, a top-level) window over the rectangle, with the scroll bars asked for.
  BOOL CreateCurveWindow(const RECT& r, CWnd* parent, UINT id, BOOL vScroll = TRUE, BOOL hScroll = TRUE);

  // Sets the visible x and value windows; they are kept inside the curve's ranges.
  void SetView(double xFrom, double xTo, int valueFrom, int valueTo);
  // Windows whose views follow this one; destruction takes the window off their lists.
  void Link(CGrCtCurveWnd* other);

  // Pixel mapping of the plot.
  double XFromPixel(int px) const;
  int ValueFromPixel(int py) const;
  int PixelFromX(double x) const;
  int PixelFromValue(int value) const;
  int HitTest(CPoint p) const;

  static int s_nMouseMode;

  CGrCtCurve m_curve;
  BOOL m_bStepMode = TRUE;  // freehand strokes replace points; otherwise they change the existing ones
  double m_dViewMinX = 0, m_dViewMaxX = 0;
  double m_dViewMinValue = 0, m_dViewMaxValue = 0;
  CRect m_rcPlot;
  BOOL m_bVScroll = TRUE, m_bHScroll = TRUE;
  CScrollBar m_vScroll, m_hScroll;
  CFont m_font;
  CBitmap m_bitmap;  // off-screen copy of the plot, client size less the scroll bars
  CSize m_bitmapSize;
  std::vector<CGrCtCurveWnd*> m_linked;
  int m_nChangeNotifications = 0;

 protected:
  // Draws the plot; the look is free. Draws the curve as a step line over a white ground.
  virtual void DrawCurve(CDC* dc);
  // Called when a stroke ends and the curve was modified.
  virtual void OnCurveChanged() { ++m_nChangeNotifications; }

 public:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMouseMove(UINT flags, CPoint p);
  void OnLButtonDown(UINT flags, CPoint p);
  void OnLButtonUp(UINT flags, CPoint p);
  void OnRButtonDown(UINT flags, CPoint p);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnDestroy();

 private:
  void Layout(int cx, int cy);
  void UpdateScrollBars();
  void ClampView();
  void StrokeTo(CPoint p, BOOL shift);
  void InvertBand(CPoint from, CPoint to);
  void ScaleAxis(CPoint end);

  BOOL m_bStroke = FALSE;
  CPoint m_ptLast;
  int m_nLastValue = 0;
  int m_nDragMode = -1;  // the axis being dragged
  CPoint m_ptDragStart, m_ptDragLast;

  DECLARE_MESSAGE_MAP()
};
