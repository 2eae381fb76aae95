/*
 * Keeps one function pointer, null until set; a later set replaces it.
 */
#include "pageinput/symbol_recognition.h"

namespace {
RecognizeChordsFn g_pfnRecognizeChords = nullptr;
}

void SetRecognizeChords(RecognizeChordsFn fn) { g_pfnRecognizeChords = fn; }
RecognizeChordsFn GetRecognizeChords() { return g_pfnRecognizeChords; }
