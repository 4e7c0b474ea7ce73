// Placeholder: the loader lands with its own change.
#include "image/HexFile.h"
void AllocImage(THexFile&, int32_t) {}
char* ReadHexLine(char*, int, ImageStream&) { return nullptr; }
ParseResult ParseHex(THexFile&, ImageStream&) { return {-1, 0}; }
int32_t BuildBlockMap(THexFile&, int32_t) { return -1; }
int32_t BlocksToSend(const THexFile&) { return 0; }
std::string ParseErrorMessage(const ParseResult&) { return {}; }
std::string BlockMapErrorMessage(int32_t) { return {}; }
