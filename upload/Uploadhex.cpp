// Placeholder: the upload run lands with its own change.
#include "upload/Uploadhex.h"
#include "upload/UploadView.h"
void UploadRun::Create() {}
void UploadRun::Timer1Timer() {}
void UploadRun::LoadImage() {}
void UploadRun::PollUnit() {}
void UploadRun::SendByte(uint8_t) {}
void UploadRun::SendBlock(int32_t) {}
uint16_t ByteSum(const uint8_t*, int32_t) { return 0; }
