#pragma once
// Every text that the program shows: window captions, the step texts, and the
// messages of its error boxes. Formats take printf-style arguments.
//
// Some texts carry misspellings ("ingnition", "succesfully", "repeatly",
// "enought", "alocation") and odd spacing. Units and users' documents have
// known them this way for years: they are marked KEEP and must not be
// corrected.
#include <cstdint>

namespace texts {

// Product names, by variant code: the main window's title shows them, and
// maker mode names the updaters it builds after them.
inline constexpr char kProductQorm6[] = "QORM6_update";
inline constexpr char kProductQorm6Race[] = "QORM6_race_update";
inline constexpr char kProductQuendrale[] = "Quendrale_update";
inline constexpr char kProductL7zwe[] = "L7ZWE_update";
inline constexpr char kProductMirval[] = "mirval_update";

// The title's product name: every code but '1', '2' and '3' shows as QORM6.
inline constexpr const char* TitleProductName(uint8_t variantCode) {
  switch (variantCode) {
    case '1': return kProductQorm6Race;
    case '2': return kProductQuendrale;
    case '3': return kProductL7zwe;
    default: return kProductQorm6;
  }
}

// The main window.
inline constexpr char kMainCaption[] = "Bootload UPLOADER (128w)";
inline constexpr char kButtonUpload[] = "Upload";
inline constexpr char kComSelectorText[] = "ComboBoxComPort";  // until settings select a port
inline constexpr char kStep1[] = "1) Connect ignition (serial cable)";
inline constexpr char kStep2[] = "2) Set used COM port";
inline constexpr char kStep3[] = "3) Press upload button";
inline constexpr char kComEntry[] = "COM%d";

// The upload dialog, step by step.
inline constexpr char kUploadCaption[] = "Upload";
inline constexpr char kButtonCancel[] = "Cancel";
inline constexpr char kLabelPlaceholder[] = "LabelInfo";
inline constexpr char kCaptionWaiting[] = "Upload (waiting for connection)";
inline constexpr char kInfoWaiting[] = "Waiting for connection...";
inline constexpr char kInfo1Waiting[] = "4) Switch off and on ingnition...";  // KEEP "ingnition"
inline constexpr char kInfo2Waiting[] =
    "If no reaction - try repeatly and for longer time";  // KEEP "repeatly"
inline constexpr char kCaptionStarting[] = "Upload (starting bootloader)";
inline constexpr char kInfoStarting[] = "Start of Bootloader...";
inline constexpr char kInfo1Starting[] = "5) Wait until succesfully uploaded...";  // KEEP "succesfully"
inline constexpr char kInfo2Starting[] = "         Don't cancel !";  // KEEP the leading blanks
inline constexpr char kCaptionErasing[] = "Upload (erasing FLASH memory)";
inline constexpr char kInfoErasing[] = "Erasing FLASH memory...";
inline constexpr char kCaptionProgramming[] = "Upload (programming FLASH memory)";
inline constexpr char kInfoProgramming[] = "Programming FLASH memory...";

// Error boxes of start-up, the settings file and the serial port.
inline constexpr char kResourceNotFound[] = "Resource %s \n wasn't found !";  // KEEP the blanks
inline constexpr char kNoHexIncluded[] = "No HEX included";
inline constexpr char kUnableToWrite[] = "Unable to write to %s";
inline constexpr char kPortCantBeOpen[] = "Port %s can't be open !";

// Error boxes of the Intel HEX loader.
inline constexpr char kNotEnoughMemory[] = "Not enought memory !";  // KEEP "enought"
inline constexpr char kUnexpectedEnd[] = "Unexpected end of file !";
inline constexpr char kAddressOverflow[] = "Address space overflow (line:%i) !";
inline constexpr char kChecksumError[] = "Checksum error (line:%i) !";
inline constexpr char kUnknownRecType[] = "Unknown rectype (line:%i) !";
inline constexpr char kErrorInFile[] = "Error in file (line:%i, char:%i) !";
inline constexpr char kEmptyHexFile[] = "Empty hex file !";

// Error boxes of maker mode.
inline constexpr char kOutputCantBeOpen[] = "Output file can't be open ! \n%s";
inline constexpr char kBadFileFormat[] = "Bad file format ! Position %i:\n%s";
inline constexpr char kExeCantBeOpen[] = "Exe file can't be open ! \n%s";
inline constexpr char kHexCantBeOpen[] = "Hex file can't be open ! \n%s";
inline constexpr char kHexTooLarge[] = "HEX file too large ! \n%s";
inline constexpr char kExeAllocError[] = "EXE memory alocation error %i bytes";  // KEEP "alocation"
inline constexpr char kHexAllocError[] = "HEX memory alocation error %i bytes";  // KEEP "alocation"
inline constexpr char kExeLoadError[] = "EXE load error";
inline constexpr char kHexLoadError[] = "HEX load error";
inline constexpr char kExeSyncError[] = "EXE SYNC error";
inline constexpr char kExeStoreError[] = "EXE store error";

}  // namespace texts
