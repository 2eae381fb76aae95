// The notation folder's answers to the score model's layout calls.
#pragma once

// Registers the layout calls this folder has built with the score model; the slots it does not fill keep the
// score model's defaults. Called once at start-up.
void RegisterNotationServices();
