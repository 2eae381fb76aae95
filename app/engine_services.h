// The MIDI engine's answers to the score model's calls.
#pragma once

// Fills the score model's MIDI service table with the engine's exports. Called once at start-up.
void RegisterEngineServices();
