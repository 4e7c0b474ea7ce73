#pragma once
#include <string>

// Modal error box: the text, caption "Error", the error icon, one OK button,
// no owner window. Returns when the user has dismissed it.
void ShowErrorBox(const std::string& text);
