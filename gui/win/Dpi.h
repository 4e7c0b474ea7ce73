#pragma once
// Pixels per inch of the monitors, through the calls that newer Windows
// versions offer, looked up at run time so that the program also starts where
// they are missing (there everything runs at the system's DPI).
#include <windows.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The DPI of the monitor the window is on; the system's where that is unknown.
int WindowDpi(HWND window);

// The DPI that the system gives windows when it starts a program.
int SystemDpi();

// Outer size of a window whose client area is width x height, at dpi.
SIZE OuterSizeForDpi(DWORD style, DWORD exStyle, int width, int height, int dpi);
