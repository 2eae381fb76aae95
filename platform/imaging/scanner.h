// Scanning through SANE: one page into an image, or every page of the document feeder into one multi-page file,
// with the settings and scan area codes of the layer. The first device SANE finds is used unless one is named.
// No scanner window exists here: a request for the scanner's own dialog scans with the settings as they are.
#pragma once

#include <functional>
#include <string>

#include "platform/imaging/imaging.h"

enum ImgScanSetting : int {
  IMG_SCAN_CONTRAST = 3,      // -1000..1000 (tenths of percent)
  IMG_SCAN_BRIGHTNESS = 4,    // -1000..1000
  IMG_SCAN_X_RESOLUTION = 5,  // dots per inch
  IMG_SCAN_Y_RESOLUTION = 6,
  IMG_SCAN_BITS = 7,  // 1, 8 or 24 bits per pixel
  IMG_SCAN_LEFT = 8,  // scan area, inches from the top-left corner of the glass
  IMG_SCAN_RIGHT = 9,
  IMG_SCAN_TOP = 10,
  IMG_SCAN_BOTTOM = 11,
};

// Scans one page into a new image (1-bit pages in the packed form, resolution set). A cancel reports
// IMG_ERR_SCAN_CANCELLED.
int ImgScanAcquire(ImgWindow parent, int showScannerDialog, HIMAGE* out);
// Scans every page of the feeder and adds each to the TIFF file at path (format an ImgFormat code, reserved 0).
// A device without a feeder scans one page. A cancel after the first page reports IMG_ERR_INTERRUPTED and keeps
// the pages saved so far; an empty feeder reports IMG_ERR_FEEDER_EMPTY.
int ImgScanAcquireToFile(ImgWindow parent, const char* path, int format, int reserved);
int ImgScanSetSetting(int code, LONG value);
int ImgScanSetArea(int code, double inches);

namespace platform::imaging {

// The SANE device to use ("" = the first one found).
void SetScanDevice(const std::string& name);
// Polled between blocks of scan data; returning true cancels the scan (the user's cancel).
void SetScanCancelCheck(std::function<bool()> check);
// Settings back to 300 dpi, 1 bit, neutral tone, the device's whole area.
void ResetScanSettings();

}  // namespace platform::imaging
