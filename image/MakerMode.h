#pragma once
// Maker mode's command-line work. Each ends the program with exit code 0, on
// success and after its error box alike; the outcome says which box to show.
#include "text/Outcome.h"

// Writes the empty container "free.hex" into the current directory.
Outcome WriteTemplate();

// Builds a new updater from a copy of the running executable with the named
// Intel HEX file scrambled into its embedded image.
Outcome PackImage(const char* hexFileName);
