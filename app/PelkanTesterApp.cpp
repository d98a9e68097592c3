#include "app/PelkanTesterApp.h"

CPelkanTesterApp theApp;

CPelkanTesterApp::CPelkanTesterApp() : CPelkanTesterApp(platform::DefaultSystem()) {}

CPelkanTesterApp::CPelkanTesterApp(platform::System system) : system_(std::move(system)) {
    Baud19200 = 1;
    Baud38400 = 0;
    Baud9600 = 0;
    ComPortFlags.fill(0);
    ComPortFlags[0] = 1;
}

// Open links are left to the operating system at exit, as the handles' owners close them.
CPelkanTesterApp::~CPelkanTesterApp() = default;

bool CPelkanTesterApp::InitInstance() {
    // Common controls, the base start-up, the control container and the registry key have no counterpart
    // here: Qt initialises its widgets itself, and no setting is stored anywhere.
    if (MainWindowRunner)
        MainWindowRunner(*this);
    return false;
}

void CPelkanTesterApp::Sleep(int milliseconds) {
    if (milliseconds > 0)
        system_.clock->Sleep(platform::Milliseconds(milliseconds));
}
