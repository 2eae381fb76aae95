// The library's C entry points for a host program.
#pragma once

#include "platform/framework/messages.h"
#include "platform/types.h"

extern "C" {
// (Defined with KELVO_EXPORT: C linkage and default visibility.)
// Runs a whole recognition: choose page images, recognise them into a new score, write it as a NIFF file,
// close the document. 0 success, 1 no document was opened (also after a failed start), 2 the NIFF file was not
// written.
int Kelvo_Start(HWND hwndHost, const char* pszNiffPath);
// Sets the recognition options; nVoices is stored clamped to 1..4 (4: no limit) and returned unchanged.
int Kelvo_SetOptions(int bAutoPreview, int bTriplets, int bEndings, int bJoinVoices, int nVoices);
void Kelvo_GetOptions(int* pAutoPreview, int* pTriplets, int* pEndings, int* pJoinVoices, int* pVoices);
}

constexpr UINT IDS_ROAD_NOT_AVAILABLE = 1300;
