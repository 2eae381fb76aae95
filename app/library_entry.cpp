// The shared library's start and end. This file is linked after every folder library, so its start runs once
// everything it uses has been constructed, and its end runs before any of that is destroyed.

#include "app/library_services.h"
#include "app/notation_app.h"

namespace {

// The upper folders answer the score model's calls from the moment the library is loaded; then the application
// starts as the host loads the library, and stops as it unloads it.
struct LibraryStart {
  LibraryStart() {
    RegisterLibraryServices();
    StartApplication();
  }
  ~LibraryStart() { StopApplication(); }
} g_libraryStart;

}  // namespace
