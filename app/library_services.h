// What the library registers with the lower folders before the application starts.
#pragma once

// Fills the score model's service tables with the answers of the notation, the MIDI engine and the tempo
// controller. The library's start-up calls it first; it may be called again (each table is copied whole).
void RegisterLibraryServices();
