// The exported track, device, name and state operations.
#pragma once

#include <cstddef>

extern "C" {
// Answers 1 when the track exists afterwards, whether or not it was there before.
int VLMMIDI_NewTrack(void* key, void* score, int scorePart, int stave);
int VLMMIDI_SetTrackData(void* key, void* score, int scorePart, int stave, const char* name, int notify);
// The port must be 0 to 31 and the channel 0 to 15; otherwise the answer is 0 and no track is
// created.
int VLMMIDI_SetTrackChannelData(void* key, void* score, int scorePart, int stave, int voiceRow, int instrument,
                                const char* instrumentName, int program, int channel, int port, int secondValue,
                                int pan, int volume, int mute, int solo, int notify, int volumeFlag);
int VLMMIDI_GetVoiceChannel(void* key, void* score, int scorePart, int stave, int voiceRow, int instrument);
// The two staves must differ. Either output pointer may be null, and both values stay untouched
// when the answer is 0.
int VLMMIDI_GetTrackSignsAtTime(void* key, void* score, int scorePart, int staveA, int staveB, int bar, int time,
                                int* clef, int* keySig);
int VLMMIDI_DevToDevSet(int port);
int VLMMIDI_DevSetToDev(int device);
int* VLMMIDI_GetFirstPortChannel(int* port, int* channel, int* step);
// Start with VLMMIDI_GetFirstPortChannel and pass the same three variables to each call: the step
// holds the direction of the walk. A null pointer leaves them unchanged.
void VLMMIDI_GetNextPortChannel(int* port, int* channel, int* step);
int VLMMIDI_GetInstrName(int set, int program, char* buf, int size);
int VLMMIDI_GetDrumName(int set, int key, char* buf, int size);
int VLMMIDI_GetInstrSetName(int set, char* buf, int size);
int VLMMIDI_InitializeCustomInstrNames(const char* path);
unsigned char VLMMIDI_RelDrumSetToMidiPitch(unsigned char pitch);
// The count limits how many settings bytes are read; enabled devices beyond it keep their
// settings.
int VLMMIDI_SetGeneralMidiSettings(void* key, void* score, const unsigned char* settings, size_t count, int value);
int VLMMIDI_IsMidiUpToDate(void* key, void* score);
int VLMMIDI_SetMidiUpToDate(void* key, void* score, int flag);
int VLMMIDI_MaketMidiUpToDate(void* key, void* score);
int VLMMIDI_EnableUpdatingViews(void* key, void* score, int on);
int VLMMIDI_UpdateViews(void* key, void* score);
// Answers the previous state, so that a caller can restore it.
int VLMMIDI_UndoEnable(void* key, void* score, int on);
int VLMMIDI_SetAllowNotesOverlap(void* key, void* score, int value);
int VLMMIDI_GetAllowNotesOverlap(void* key, void* score);
int VLMMIDI_SetIgnoreJumps(int value);
int VLMMIDI_GetIgnoreJumps(void);
int VLMMIDI_ProcessedMessage(void* key, void* score, int unused);
int VLMMIDI_SetMsgWindow(void* key, void* score, void* window);
// Stores the window as VLMMIDI_SetMsgWindow does, but answers the address of the document's song,
// which stays the document's.
void* VLMMIDI_SetMessageWindow(void* key, void* score, void* window);
int VLMMIDI_SaveMidi(void* key, void* score, const char* path, int code);
int VLMMIDI_UpdateDevsInTracks(void* key, void* score);
}
