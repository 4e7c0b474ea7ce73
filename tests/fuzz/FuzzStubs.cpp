// The platform calls the fuzzed code can reach, made inert: an error box only
// counts, and nothing else of the platform is used by the fuzzed paths.
#include <cstdlib>
#include <string>

#include "platform/ErrorBox.h"

int fuzzErrorBoxes = 0;

void ShowErrorBox(const std::string&) { ++fuzzErrorBoxes; }
