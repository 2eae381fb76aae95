// Showing images: how each window shows an image (origin, zoom, fitting, colours of 1-bit images, style and mode
// codes) with the mapping between window and image coordinates. The drawing goes through the image and DC path of
// image_dc.h.
#pragma once

#include <vector>

#include "platform/gdi/dc.h"
#include "platform/imaging/imaging.h"

// A rectangle in window or image pixels; right and bottom exclusive.
struct ImgDeviceRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// Display option codes of ImgSetDisplayOption.
constexpr int IMG_DISPLAY_FIT = 8;             // value 0: scale the image to fit the window; other: zoom applies
constexpr int IMG_DISPLAY_SCALE_TO_GREY = 16;  // value non-zero: average pixels when the image is reduced
// Directions of ImgMapRect.
constexpr int IMG_MAP_IMAGE_TO_WINDOW = 1;
constexpr int IMG_MAP_WINDOW_TO_IMAGE = 2;

// Draws the image into the DC as the window shows it; the DC's raster is the window's client area, in its logical
// coordinates. Reducing with the scale-to-grey option averages (HALFTONE), else keeps one pixel (COLORONCOLOR); the
// DC's own stretch mode is left as it was.
int ImgDraw(HIMAGE image, ImgWindow window, CDC* dc);
// The window's client size, for fitting before the first draw.
int ImgSetDisplayWindowSize(HIMAGE image, ImgWindow window, LONG width, LONG height);
// Where the image stands in the window.
int ImgGetDeviceRect(HIMAGE image, ImgWindow window, ImgDeviceRect* rect);
// Window position of the image's top-left pixel.
int ImgSetDisplayOrigin(HIMAGE image, ImgWindow window, LONG x, LONG y);
// Scale percent / 100 in both directions (1..6400).
int ImgSetDisplayZoom(HIMAGE image, ImgWindow window, int percent);
int ImgSetDisplayOption(HIMAGE image, ImgWindow window, int option, int value);
// A style code and a mode attribute that the window's owner keeps with the image.
int ImgSetDisplayStyle(HIMAGE image, ImgWindow window, int code);
int ImgSetDisplayMode(HIMAGE image, ImgWindow window, int attribute, int value);
int ImgGetDisplayStyle(HIMAGE image, ImgWindow window, int* code, int* attribute, int* value = nullptr);
// Colours shown for pixel values 0 and 1 of a 1-bit image; -1 leaves that value's palette colour.
int ImgSetDisplayColours(HIMAGE image, ImgWindow window, LONG colour0, LONG colour1, int flag);
// Converts a rectangle between window and image coordinates (IMG_MAP_*), rounding outward.
int ImgMapRect(HIMAGE image, ImgWindow window, ImgDeviceRect* rect, int direction);
