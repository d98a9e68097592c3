// pelkan-tester.exe: the tester's window on Windows.
#include "ui/win32/WindowProgram.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return ui::win32::RunWindowProgram();
}
