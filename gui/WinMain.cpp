// pelkan-tester.exe: the tester's window on Windows.
#include "platform/StandardStreams.h"
#include "ui/win32/WindowProgram.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // A window program has no console: its standard streams are the null device, never a file opened later.
    if (!platform::OpenMissingStandardStreams())
        return 71;
    return ui::win32::RunWindowProgram();
}
