// What the library installs of symbol recognition at start-up: the recognizers' table and the page layer's hook to
// the page symbol driver.
#pragma once

void InstallSymbolRecognition();
