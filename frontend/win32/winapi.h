#pragma once

// windows.h for the front end: no min/max macros, and none of the A/W name
// macros that would rename the program's own classes (MessageBox would become
// MessageBoxA in one file and stay MessageBox in the next).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef MessageBox
