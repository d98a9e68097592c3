// pelkan-tester: the tester's window.
#include "ui/qt/WindowProgram.h"

int main(int argc, char** argv) {
    return ui::qt::RunWindowProgram(argc, argv);
}
