// Pixel-exact behaviour of the scan converter and the drawing calls on small images.
#include <gtest/gtest.h>

#include "tests/platform/gdi/gdi_test_util.h"

using kelvo::testing::Canvas;

namespace {

// LineTo leaves the current position on its end point although that pixel stays white, so a
// following LineTo can start there without drawing a shared pixel twice. Polyline neither reads
// nor moves the position, hence (5, 0) at the end.
TEST(RasterTest, LineExcludesItsEndPixelAndPolylineJoinsWithoutGaps) {
  Canvas c(6, 4);
  c.dc.MoveTo(0, 0);
  c.dc.LineTo(5, 0);  // (5, 0) is not drawn
  // The first segment draws columns 0 and 1 of row 2 and leaves out (2, 2), which the second
  // segment draws as its start. The last point, (2, 3), stays white, so row 3 is empty.
  const POINT pts[] = {{0, 2}, {2, 2}, {2, 3}};
  c.dc.Polyline(pts, 3);
  EXPECT_EQ(c.Pic(),
            "#####.\n"
            "......\n"
            "###...\n"
            "......\n");
  EXPECT_EQ(c.dc.GetCurrentPosition(), CPoint(5, 0));
}

TEST(RasterTest, RectangleFramesWithThePenAndFillsInsideWithTheBrush) {
  Canvas c(7, 5);
  CBrush red(RGB(255, 0, 0));
  c.dc.SelectObject(&red);
  // The right and bottom edges are exclusive: the box 1, 0, 6, 5 covers columns 1 to 5 and rows 0
  // to 4, frame included.
  c.dc.Rectangle(1, 0, 6, 5);
  EXPECT_EQ(c.Pic(),
            ".#####.\n"
            ".#rrr#.\n"
            ".#rrr#.\n"
            ".#rrr#.\n"
            ".#####.\n");
  // Without a pen the fill reaches one pixel less to the right and bottom.
  Canvas n(5, 4);
  n.dc.SelectStockObject(NULL_PEN);
  n.dc.SelectObject(&red);
  n.dc.Rectangle(0, 0, 4, 3);
  EXPECT_EQ(n.Pic(),
            "rrr..\n"
            "rrr..\n"
            ".....\n"
            ".....\n");
}

TEST(RasterTest, PolygonFillModesDifferOnTheOverlap) {
  // One figure that winds twice around the middle square (2..6) and closes along the left and bottom edges.
  const POINT pts[] = {{0, 0}, {6, 0}, {6, 6}, {2, 6}, {2, 2}, {8, 2}, {8, 8}, {0, 8}};
  Canvas alt(8, 8), wind(8, 8);
  CBrush black(0);
  for (Canvas* c : {&alt, &wind}) {
    // Without a pen the picture shows the fill alone; an outline would also blacken pixels along
    // the edges that cross the middle.
    c->dc.SelectStockObject(NULL_PEN);
    c->dc.SelectObject(&black);
  }
  alt.dc.SetPolyFillMode(ALTERNATE);
  wind.dc.SetPolyFillMode(WINDING);
  alt.dc.Polygon(pts, 8);
  wind.dc.Polygon(pts, 8);
  // Row 2 crosses edges at x = 0, 2, 6 and 8. Counting parity, the spans 0-2 and 6-8 are inside
  // and 2-6 is outside, which leaves the hole.
  EXPECT_EQ(alt.Pic(),
            "######..\n"
            "######..\n"
            "##....##\n"
            "##....##\n"
            "##....##\n"
            "##....##\n"
            "########\n"
            "########\n");
  // The edges at 0 and 2 run upward and those at 6 and 8 downward, so the winding count along row
  // 2 goes 1, 2, 1, 0. It is nonzero from 0 to 8 and the middle is filled.
  EXPECT_EQ(wind.Pic(),
            "######..\n"
            "######..\n"
            "########\n"
            "########\n"
            "########\n"
            "########\n"
            "########\n"
            "########\n");
}

TEST(RasterTest, WidePenCoversItsWidthWithRoundOrFlatEnds) {
  Canvas round(9, 5), flat(9, 5);
  // End cap styles apply to geometric pens, so the flat pen needs PS_GEOMETRIC as well.
  CPen r(PS_SOLID, 3, 0), f(PS_SOLID | PS_ENDCAP_FLAT | PS_GEOMETRIC, 3, 0);
  round.dc.SelectObject(&r);
  flat.dc.SelectObject(&f);
  for (Canvas* c : {&round, &flat}) c->dc.MoveTo(2, 2), c->dc.LineTo(6, 2);
  // Width 3 centred on y = 2 covers rows 1 to 3. The flat line fills columns 2 to 5 and stops
  // before its end at x = 6.
  EXPECT_EQ(flat.Pic(),
            ".........\n"
            "..####...\n"
            "..####...\n"
            "..####...\n"
            ".........\n");
  // Round ends reach half the width beyond both end points.
  EXPECT_EQ(round.Pic(),
            ".........\n"
            ".#######.\n"
            ".#######.\n"
            ".#######.\n"
            ".........\n");
}

TEST(RasterTest, DashedCosmeticPenFollowsItsPattern) {
  Canvas c(12, 1);
  CPen dot(PS_DOT, 0, 0);
  c.dc.SelectObject(&dot);
  // In transparent mode the gaps between dashes keep what is on the canvas; an opaque background
  // mode would paint them in the background colour.
  c.dc.SetBkMode(TRANSPARENT);
  c.dc.MoveTo(0, 0);
  c.dc.LineTo(12, 0);
  EXPECT_EQ(c.Pic(), "###...###...\n");
}

TEST(RasterTest, BezierStartsAndEndsOnItsEndPoints) {
  Canvas c(20, 12);
  const POINT pts[] = {{1, 10}, {5, 0}, {14, 0}, {18, 10}};
  c.dc.PolyBezier(pts, 4);
  EXPECT_EQ(c.image->Get(1, 10), 0u);
  EXPECT_EQ(c.image->Get(18, 10), 0xFFFFFFu);  // the end pixel is excluded, as for lines
  EXPECT_EQ(c.image->Get(17, 9), 0u);
  // The top of the curve is at y = 0.25 * 10 = 2.5 (t = 0.5), drawn on row 2 or 3; rows 0-1 stay white.
  int top = -1;
  // The test on top ends the scan after the first row with any black pixel, so top is the highest
  // row the curve reaches, or -1 if nothing was drawn.
  for (int y = 0; y < 12 && top < 0; ++y)
    for (int x = 0; x < 20; ++x)
      if (c.image->Get(x, y) == 0) top = y;
  EXPECT_TRUE(top == 2 || top == 3) << top;
  EXPECT_FALSE(c.dc.PolyBezier(pts, 3));  // not 1 + 3n points
}

// Each operation is its own inverse: with D the pixel and P the pen, D ^ P ^ P = D, inverting
// twice gives D, and ~(~(D ^ P) ^ P) = D. Rubber bands rely on this to erase themselves without a
// saved copy.
TEST(RasterTest, XorNotAndInvertingOperationsRestoreWhenDrawnTwice) {
  Canvas c(24, 16);
  CBrush blue(RGB(0, 0, 255));
  c.dc.FillRect(CRect(3, 3, 15, 12), &blue);
  c.dc.FillSolidRect(CRect(10, 0, 20, 8), RGB(255, 0, 0));
  // The pixels are copied, not the shared pointer, so later drawing into the canvas leaves this
  // snapshot alone.
  const platform::gdi::RasterImage before = *c.image;
  CPen pen(PS_SOLID, 0, RGB(0, 0, 255));
  c.dc.SelectObject(&pen);
  c.dc.SelectStockObject(NULL_BRUSH);
  for (int mode : {R2_XORPEN, R2_NOT, R2_NOTXORPEN}) {
    c.dc.SetROP2(mode);
    for (int pass = 0; pass < 2; ++pass) c.dc.Rectangle(2, 2, 22, 14);
    EXPECT_EQ(*c.image, before) << "rop2 " << mode;
  }
  c.dc.SetROP2(R2_COPYPEN);
  CBrush pat(RGB(0, 0, 255));
  c.dc.SelectObject(&pat);
  for (DWORD rop : {DSTINVERT, PATINVERT}) {
    c.dc.PatBlt(1, 1, 20, 12, rop);
    // Guards the check that follows: an operation that did nothing would also leave the image
    // equal to the snapshot.
    EXPECT_NE(*c.image, before);
    c.dc.PatBlt(1, 1, 20, 12, rop);
    EXPECT_EQ(*c.image, before) << std::hex << rop;
  }
  c.dc.DrawFocusRect(CRect(0, 0, 24, 16));
  c.dc.DrawFocusRect(CRect(0, 0, 24, 16));
  // The first call draws the band and the second, given that band as last, erases it and draws the
  // shifted one. The third passes no last rectangle, so it only redraws the shifted band, which
  // removes it. Dropping any of the three would leave a trace.
  c.dc.DrawDragRect(CRect(4, 4, 20, 12), CSize(4, 4), nullptr, CSize());
  const CRect last(4, 4, 20, 12);
  c.dc.DrawDragRect(CRect(5, 5, 21, 13), CSize(4, 4), &last, CSize(4, 4));
  c.dc.DrawDragRect(CRect(5, 5, 21, 13), CSize(4, 4), nullptr, CSize());
  EXPECT_EQ(*c.image, before);
}

TEST(RasterTest, ClipRegionLimitsEveryDrawingCall) {
  Canvas c(8, 4);
  CRgn a, b, both;
  a.CreateRectRgn(0, 0, 3, 4);
  b.CreateRectRgn(5, 1, 8, 3);
  EXPECT_EQ(both.CombineRgn(&a, &b, RGN_OR), COMPLEXREGION);
  c.dc.SelectClipRgn(&both);
  c.dc.FillSolidRect(CRect(0, 0, 8, 4), 0);
  EXPECT_EQ(c.Pic(),
            "###.....\n"
            "###..###\n"
            "###..###\n"
            "###.....\n");
  // A rectangle counts as visible if some of it lies in the region itself, not just in its
  // bounding box: columns 3 and 4 are inside the box but in the gap between the two parts.
  EXPECT_TRUE(c.dc.RectVisible(CRect(5, 1, 6, 2)));
  EXPECT_FALSE(c.dc.RectVisible(CRect(3, 0, 5, 4)));
  // Exclusion narrows the clip already set, leaving column 2 and the right-hand part. Columns 0
  // and 1 therefore keep the black of the earlier fill.
  c.dc.ExcludeClipRect(0, 0, 2, 4);
  c.dc.FillSolidRect(CRect(0, 0, 8, 4), RGB(255, 0, 0));
  EXPECT_EQ(c.Pic(),
            "##r.....\n"
            "##r..rrr\n"
            "##r..rrr\n"
            "##r.....\n");
  c.dc.SelectClipRgn(nullptr);
  CRect box;
  EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
  EXPECT_EQ(box, CRect(0, 0, 8, 4));
}

TEST(RasterTest, SaveAndRestoreBringBackClipAndObjects) {
  Canvas c(4, 1);
  CPen red(PS_SOLID, 0, RGB(255, 0, 0));
  const int level = c.dc.SaveDC();
  CPen* old = c.dc.SelectObject(&red);
  EXPECT_NE(old, nullptr);
  c.dc.IntersectClipRect(0, 0, 2, 1);
  c.dc.SetTextColor(RGB(1, 2, 3));
  // Restoring to a level also removes that level from the stack, so the RestoreDC(-1) at the end
  // finds nothing saved and fails.
  c.dc.RestoreDC(level);
  EXPECT_EQ(c.dc.GetCurrentPen(), old);
  EXPECT_EQ(c.dc.GetTextColor(), 0u);
  c.dc.MoveTo(0, 0);
  c.dc.LineTo(4, 0);
  // Four black pixels prove two things at once: a surviving clip would stop the line after column
  // 1, and a surviving pen would draw it red.
  EXPECT_EQ(c.Pic(), "####\n");
  EXPECT_FALSE(c.dc.RestoreDC(-1));
}

TEST(RasterTest, BlitsCombineSourceAndDestinationByTheirOperation) {
  Canvas src(4, 2), dst(4, 2);
  src.image->Set(0, 0, 0);
  src.image->Set(1, 0, 0);
  dst.image->Set(1, 0, 0);
  dst.image->Set(2, 0, 0);
  // Source row 0 is "##.." and destination row 0 is ".##.". Black is all zero bits, so SRCAND
  // gives black where either is black, SRCPAINT only where both are, and SRCINVERT where the two
  // are equal.
  struct Case {
    DWORD rop;
    const char* row0;
  } cases[] = {{SRCCOPY, "##.."}, {SRCAND, "###."}, {SRCPAINT, ".#.."}, {SRCINVERT, ".#.#"}, {NOTSRCCOPY, "..##"},
               {BLACKNESS, "####"}, {WHITENESS, "...."}};
  for (const Case& k : cases) {
    Canvas d(4, 2);
    *d.image = *dst.image;
    d.dc.BitBlt(0, 0, 4, 2, &src.dc, 0, 0, k.rop);
    EXPECT_EQ(kelvo::testing::Picture(*d.image).substr(0, 4), k.row0) << std::hex << k.rop;
  }
  // A clipped blit changes only the visible part; a stretched one doubles every source pixel.
  Canvas clipped(4, 2);
  clipped.dc.IntersectClipRect(1, 0, 3, 2);
  clipped.dc.BitBlt(0, 0, 4, 2, &src.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(clipped.Pic(), ".#..\n....\n");
  // A copy through moved origins, partly outside the source: what falls outside is left as it was.
  Canvas moved(4, 2), before(4, 2);
  moved.image->Fill(RGB(255, 0, 0));
  before.image->Fill(RGB(255, 0, 0));
  moved.dc.SetViewportOrg(1, 0);
  // The destination starts at device column 1 and the source at column 2. Source columns 2 and 3
  // are white and land on columns 1 and 2; column 3 would need source column 4, which does not
  // exist, and stays red.
  moved.dc.BitBlt(0, 0, 4, 2, &src.dc, 2, 0, SRCCOPY);
  EXPECT_EQ(moved.Pic(), "r..r\nr..r\n");
  // Here the source begins one column before its image, so column 0 has no source pixel and stays
  // red while the rest shifts right by one.
  before.dc.BitBlt(0, 0, 4, 2, &src.dc, -1, 0, SRCCOPY);
  EXPECT_EQ(before.Pic(), "r##.\nr...\n");
  Canvas big(8, 4);
  big.dc.StretchBlt(0, 0, 8, 4, &src.dc, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ(big.Pic(), "####....\n####....\n........\n........\n");
}

TEST(RasterTest, AReducingStretchCombinesPixelsAsTheStretchModeSays) {
  // One black pixel in each 2 x 2 block, halved: kept by BLACKONWHITE, lost by WHITEONBLACK, grey by HALFTONE;
  // enlarging ignores the mode. A mirrored stretch combines the same blocks.
  Canvas src(8, 4);
  for (int y = 0; y < 4; y += 2)
    for (int x = 0; x < 8; x += 2) src.image->Set(x, y, 0);
  struct Case {
    int mode;
    const char* pic;
  } cases[] = {{BLACKONWHITE, "####\n####\n"}, {WHITEONBLACK, "....\n....\n"}, {HALFTONE, "????\n????\n"}};
  for (const Case& k : cases) {
    Canvas d(4, 2);
    // The setter returns the previous mode, which also pins the default of a new DC.
    EXPECT_EQ(d.dc.SetStretchBltMode(k.mode), COLORONCOLOR);
    d.dc.StretchBlt(0, 0, 4, 2, &src.dc, 0, 0, 8, 4, SRCCOPY);
    EXPECT_EQ(d.Pic(), k.pic) << k.mode;
    Canvas m(4, 2);
    m.dc.SetStretchBltMode(k.mode);
    // A negative width mirrors: the destination runs leftward from x = 4 and still covers columns
    // 0 to 3.
    m.dc.StretchBlt(4, 0, -4, 2, &src.dc, 0, 0, 8, 4, SRCCOPY);
    EXPECT_EQ(m.Pic(), k.pic) << "mirrored " << k.mode;
    if (k.mode == HALFTONE) {
      // The mean of one black and three white pixels is 3 * 255 / 4 = 191.25, cut to 191.
      EXPECT_EQ(d.image->Get(1, 1), RGB(191, 191, 191));
    }
  }
  Canvas big(16, 8);
  big.dc.SetStretchBltMode(WHITEONBLACK);
  big.dc.StretchBlt(0, 0, 16, 8, &src.dc, 0, 0, 8, 4, SRCCOPY);
  EXPECT_EQ(big.image->Get(1, 1), 0u);
}

TEST(RasterTest, MonochromeTargetsMapColoursToInkAndPaper) {
  Canvas mono(3, 1, 1);
  // Neither colour is pure black or white, so the pixels must be mapped by how dark they are, not
  // by an exact match.
  mono.dc.SetPixel(0, 0, RGB(20, 20, 20));
  mono.dc.SetPixel(1, 0, RGB(240, 240, 200));
  EXPECT_EQ(mono.Pic(), "#..\n");
  // A mono source on a colour target: black takes the text colour, white the background colour.
  Canvas colour(3, 1);
  colour.dc.SetTextColor(RGB(255, 0, 0));
  colour.dc.SetBkColor(RGB(0, 0, 255));
  colour.dc.BitBlt(0, 0, 3, 1, &mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(colour.Pic(), "rbb\n");
}

TEST(RasterTest, MemoryDcDrawsIntoTheSelectedBitmap) {
  CDC mem;
  mem.CreateCompatibleDC(nullptr);
  CBitmap bmp;
  ASSERT_TRUE(bmp.CreateBitmap(3, 2, 1, 24, nullptr));
  CBitmap* old = mem.SelectObject(&bmp);
  // Even a new memory DC has a bitmap selected, so the first selection returns a non-null previous
  // object.
  ASSERT_NE(old, nullptr);
  mem.FillSolidRect(CRect(1, 0, 2, 2), 0);
  EXPECT_EQ(kelvo::testing::Picture(*bmp.Image()), ".#.\n.#.\n");
  EXPECT_EQ(mem.GetBkColor(), 0u);  // filling sets the background colour, as the framework's fill does
  EXPECT_FALSE(bmp.CreateBitmap(0, 5, 1, 24, nullptr));
  // 100000 x 100000 is 10^10 pixels, beyond a 32-bit count, and must be refused rather than
  // wrapped to a small size.
  EXPECT_FALSE(bmp.CreateBitmap(100000, 100000, 1, 24, nullptr));
  CBitmap missing;
  EXPECT_FALSE(missing.LoadBitmap(65000));  // no such resource
  EXPECT_FALSE(missing.IsValid());
}

TEST(RasterTest, TheSystemCheckMarkIsATickOfTheMenuCheckSize) {
  CBitmap check;
  EXPECT_FALSE(check.LoadOEMBitmap(32000));
  ASSERT_TRUE(check.LoadOEMBitmap(OBM_CHECK));
  EXPECT_EQ(check.GetBitmapDimension(), CSize(kMenuCheckSize, kMenuCheckSize));
  // One bit per pixel means that a blit to a colour DC draws the tick in the text colour on the
  // background colour.
  EXPECT_EQ(check.Image()->BitsPerPixel(), 1);
  EXPECT_EQ(kelvo::testing::Picture(*check.Image()),
            ".............\n"
            ".............\n"
            ".............\n"
            ".............\n"
            "..........#..\n"
            ".........##..\n"
            "..#.....##...\n"
            "..##...##....\n"
            "...##.##.....\n"
            "....###......\n"
            ".....#.......\n"
            ".............\n"
            ".............\n");
}

TEST(RasterTest, EllipseAndArcStayInsideTheirBox) {
  Canvas c(9, 7);
  CBrush red(RGB(255, 0, 0));
  c.dc.SelectObject(&red);
  c.dc.Ellipse(0, 0, 9, 7);
  EXPECT_EQ(c.Pic(),
            "..#####..\n"
            ".#rrrrr#.\n"
            "#rrrrrrr#\n"
            "#rrrrrrr#\n"
            "#rrrrrrr#\n"
            ".#rrrrr#.\n"
            "..#####..\n");
  Canvas a(9, 9);
  // The upper half: counter-clockwise from the right radial to the left one.
  a.dc.Arc(0, 0, 9, 9, 9, 4, 0, 4);
  for (int y = 5; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(a.image->Get(x, y), 0xFFFFFFu) << x << "," << y;
  EXPECT_EQ(a.image->Get(4, 0), 0u);
}

TEST(RasterTest, MappingModesConvertLogicalToDevice) {
  Canvas c(200, 200);
  c.dc.SetViewportOrg(10, 20);
  POINT p{5, 5};
  c.dc.LPtoDP(&p);
  EXPECT_EQ(CPoint(p), CPoint(15, 25));
  c.dc.SetMapMode(MM_LOENGLISH);  // a hundredth of an inch, y upward
  p = {100, -100};
  c.dc.LPtoDP(&p);
  // 100 hundredths of an inch are 96 pixels at 96 dots per inch. The negative y becomes a move
  // down, and the viewport origin is still added.
  EXPECT_EQ(CPoint(p), CPoint(10 + 96, 20 + 96));
  c.dc.SetMapMode(MM_ANISOTROPIC);
  c.dc.SetWindowExt(1000, 1000);
  c.dc.SetViewportExt(100, 50);
  c.dc.SetViewportOrg(0, 0);
  p = {500, 500};
  c.dc.LPtoDP(&p);
  // x = 500 * 100 / 1000 = 50 and y = 500 * 50 / 1000 = 25; both divide evenly, so the way back is
  // exact.
  EXPECT_EQ(CPoint(p), CPoint(50, 25));
  c.dc.DPtoLP(&p);
  EXPECT_EQ(CPoint(p), CPoint(500, 500));
  c.dc.SetMapMode(MM_ISOTROPIC);
  // The window extent is set first because the isotropic mode fits the viewport extent to the
  // window extent in force. The scales 0.1 and 0.05 are evened out to 0.05, which turns 100 x 50
  // into 50 x 50.
  c.dc.SetWindowExt(1000, 1000);
  c.dc.SetViewportExt(100, 50);
  EXPECT_EQ(c.dc.GetViewportExt(), CSize(50, 50));  // equal scales: the larger axis shrinks
}

TEST(RasterTest, RegionsCombineAndReportTheirKind) {
  CRgn a, b, r;
  a.CreateRectRgn(0, 0, 10, 10);
  b.CreateRectRgn(5, 5, 15, 15);
  EXPECT_EQ(r.CombineRgn(&a, &b, RGN_AND), SIMPLEREGION);
  CRect box;
  r.GetRgnBox(&box);
  EXPECT_EQ(box, CRect(5, 5, 10, 10));
  // The target is replaced by each combination, not added to. Taking the overlap from a leaves an
  // L shape, which one rectangle cannot describe, hence COMPLEXREGION.
  EXPECT_EQ(r.CombineRgn(&a, &b, RGN_DIFF), COMPLEXREGION);
  EXPECT_TRUE(r.PtInRegion(2, 2));
  EXPECT_FALSE(r.PtInRegion(7, 7));
  EXPECT_EQ(r.CombineRgn(&a, &b, RGN_XOR), COMPLEXREGION);
  EXPECT_TRUE(r.PtInRegion(12, 12));
  CRgn none;
  EXPECT_EQ(none.CombineRgn(&a, nullptr, RGN_AND), ERROR);
  CRgn empty;
  empty.CreateRectRgn(3, 3, 3, 8);
  EXPECT_EQ(empty.Type(), NULLREGION);
}

TEST(RasterTest, MulDivRoundsAndRefusesZero) {
  struct Case {
    int a, b, c, want;
  } cases[] = {{10, 3, 4, 8}, {-10, 3, 4, -8}, {5, 1, 2, 3}, {-5, 1, 2, -3}, {1, 1, 0, -1}, {120, 96, 720, 16}};
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
}

TEST(RasterTest, StandardIconsDrawThroughTheirMask) {
  HICON err = LoadStandardIcon(IDI_ERROR);
  ASSERT_NE(err, nullptr);
  // Repeated loads return the same handle, so its users share one icon.
  EXPECT_EQ(LoadStandardIcon(IDI_ERROR), err);
  ASSERT_NE(IconImage(err), nullptr);
  EXPECT_EQ(IconImage(err)->Width(), 32);
  Canvas c(40, 40);
  EXPECT_TRUE(DrawIcon(&c.dc, 4, 4, err));
  EXPECT_EQ(c.image->Get(4, 4), 0xFFFFFFu);  // the corner is outside the disc: masked
  EXPECT_EQ(c.image->Get(4 + 16, 4 + 3), RGB(200, 30, 30));
  EXPECT_EQ(LoadIcon(65000), nullptr);
  EXPECT_FALSE(DrawIcon(&c.dc, 0, 0, nullptr));
}

TEST(RasterTest, PngRoundTripKeepsEveryPixel) {
  Canvas c(5, 3);
  // The three channels differ, so a swap of red and blue while writing or reading would show.
  c.dc.FillSolidRect(CRect(1, 1, 4, 2), RGB(12, 34, 56));
  const std::string path = ::testing::TempDir() + "/kelvo_roundtrip.png";
  std::string err;
  ASSERT_TRUE(c.image->WritePng(path, &err)) << err;
  platform::gdi::RasterImage back;
  ASSERT_TRUE(back.ReadPng(path, &err)) << err;
  EXPECT_EQ(back, *c.image) << platform::gdi::DescribeDifference(back, *c.image);
  EXPECT_FALSE(back.ReadPng(path + ".missing", &err));
  EXPECT_EQ(back, *c.image);  // a failed read leaves the image as it was
}

}  // namespace
