/*
 * Puts the default recognizers in the page table and hands RecognizeChords to the page layer.
 */
#include "recognition/recognition_services.h"

#include "pageinput/symbol_recognition.h"
#include "recognition/page_recognizers.h"
#include "recognition/page_symbols.h"

void InstallSymbolRecognition() {
  PageRecognizerTable() = DefaultPageRecognizers();
  SetRecognizeChords(&RecognizeChords);
}
