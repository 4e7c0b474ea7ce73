// Placeholder: maker mode lands with its own change.
#include "image/MakerMode.h"
#include "platform/Process.h"
void WriteTemplate() { EndProcess(0); }
void PackImage(const char*) { EndProcess(0); }
