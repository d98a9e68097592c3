// pelkan-tester: the tester's window.
#include "platform/StandardStreams.h"
#include "ui/qt/WindowProgram.h"

int main(int argc, char** argv) {
    // Before the toolkit opens anything: a closed standard stream would hand its number to the serial port,
    // and the toolkit's warnings would go down the line to the interface.
    if (!platform::OpenMissingStandardStreams())
        return 71;
    return ui::qt::RunWindowProgram(argc, argv);
}
