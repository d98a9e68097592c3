// The application object: the one owner of the tester's state (the active link and its handles, the options
// of the menus, the request and response buffers, the debugging list and the main menu). Everything runs on
// one thread at a time (the core's), so nothing here is locked.
#pragma once

#include "platform/HidTransport.h"
#include "platform/ListBox.h"
#include "platform/Menu.h"
#include "platform/SerialPort.h"
#include "platform/System.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CPelkanTesterApp {
  public:
    // The real machine's services unless a test injects its own.
    CPelkanTesterApp();
    explicit CPelkanTesterApp(platform::System system);
    ~CPelkanTesterApp();
    CPelkanTesterApp(const CPelkanTesterApp&) = delete;
    CPelkanTesterApp& operator=(const CPelkanTesterApp&) = delete;

    // Start-up: prepares the platform, then runs the main window (MainWindowRunner) until it closes.
    // Always returns false: the program ends when the window closes.
    bool InitInstance();
    // Set by the program (window or command-line host): constructs the main window and runs it modally.
    std::function<void(CPelkanTesterApp&)> MainWindowRunner;

    // --- state, in declaration order ---
    std::unique_ptr<platform::SerialLine> SerialHandle; //!< null: not open
    std::int32_t ConnectionMode = 0;                    //!< 0 RS232, 1 USB; also the frame offset
    std::uint8_t BadChecksum = 0;
    std::uint8_t AutomaticRenumeration = 0;
    std::uint8_t Baud9600 = 0;
    std::uint8_t Baud19200 = 0;
    std::uint8_t Baud38400 = 0;
    std::array<std::uint8_t, 30> ComPortFlags{}; //!< element n-1 stands for COMn
    std::array<std::uint8_t, 3> DisableChecksum{};
    platform::ListBox DebugList;
    std::uint8_t DestinationAddress = 0;
    std::array<std::uint8_t, 16> RequestFrame{};
    std::array<std::uint8_t, 17> ResponseFrame{};
    std::uint32_t RequestLength = 0;
    std::uint32_t ResponseLength = 0;
    platform::Menu MainMenu;
    std::uint8_t UsbConnected = 0;

    // --- USB link state (link/UsbLink.cpp owns it) ---
    // One open device serves reads and writes: a hidraw node carries both directions, and a second connection
    // to a virtual device would be a second device. Null while no interface is open.
    std::unique_ptr<platform::HidDevice> UsbDevice;
    std::string UsbInterfaceDetail; //!< path of the interface under examination, during a search only
    proto::ReportLengths UsbCaps;   //!< report lengths of the open interface
    std::vector<std::uint8_t> UsbReadBuffer; //!< room for one whole input report, however long it is declared
    std::uint32_t UsbBytesRead = 0;          //!< bytes of the last report read, report ID position included

    // --- the exchange (link/Exchange.cpp) ---
    std::int32_t FrameOffset() const { return ConnectionMode; }
    void FillChecksum();
    void ClearResponse();
    void SendRequest();
    void ReadResponse();

    // --- serial link (link/SerialLink.cpp) ---
    void OpenSerialPort();
    // Throws away what the interface has sent; ends on a stop, or after a second of unbroken input with a
    // line that says the interface kept sending.
    void ClearRecvBuf();
    // Applies a time-out record for one exchange (the ISO check); false when the port refuses it.
    bool SetCommTimeouts(const platform::CommTimeouts& timeouts);
    // A choice in the "Baud Rate" or "COM Port" menu; false when the command is neither.
    bool ChooseSerialMenuItem(int command);
    // Device path of COMn (n = 1..30): PELKAN_COMn when set, else the path remembered for it in the settings
    // file, else /dev/ttyS<n-1>.
    std::string ComPortPath(int n) const;
    // The selected COM port (1..30).
    int SelectedComPort() const;

    // --- remembered COM ports (link/ComPortMap.cpp) ---
    enum class ComPortSource { Environment, Settings, Default };
    ComPortSource ComPortOrigin(int n) const;
    // The settings file in the user's configuration folder; empty when there is no such folder.
    std::string ComPortSettingsPath() const;
    // Reads the settings file (start-up does, before the port opens). A line that makes no sense is skipped;
    // the returned lines name each one for the operator. A missing file is no problem.
    std::vector<std::string> ReadComPortSettings();
    // Remembers PATH for COMn in the settings file, at once and for later runs (an empty PATH forgets COMn).
    // Returns why the file could not be written, or "" when it was.
    std::string RememberComPort(int n, const std::string& path);

    // --- USB link (link/UsbLink.cpp) ---
    std::uint8_t FindUsbInterface();
    void GetUsbCapabilities();
    void OpenUsbReadHandle();
    void WriteUsbReport();
    void ReadUsbReport();

    // --- debugging log (app/DebugLog.cpp) ---
    void LogLine(const std::string& text);

    // Request frame byte k and response frame byte k, as the current link places them.
    std::uint8_t& Request(int k) { return RequestFrame.at(static_cast<std::size_t>(FrameOffset() + k)); }
    std::uint8_t& Response(int k) { return ResponseFrame.at(static_cast<std::size_t>(FrameOffset() + k)); }

    // The platform's sleep, through the injected clock.
    void Sleep(int milliseconds);

    // --- stopping a long command (Test All, auto-detection) ---
    // Set from another thread (the host's SIGINT handler, the window's Stop button) and read by the core
    // between exchanges. Lock-free, so a signal handler may store to it; whoever starts a command clears it.
    std::atomic<bool> StopRequested{false};
    // Sleep that ends early once StopRequested is set, still through the injected clock; true when it slept
    // the whole time.
    bool SleepUnlessStopped(int milliseconds);
    // What a command does when it honours StopRequested: logs "Stopped by operator" and sets CommandStopped.
    void LogStopped();
    // The command that has just returned ended early because of a stop. Core's thread; whoever starts a
    // command clears it with StopRequested and reads it once the command has returned.
    bool CommandStopped = false;

    // --- frame trace (link/Exchange.cpp, link/UsbLink.cpp) ---
    struct FrameTraceEvent {
        bool IsRequest;                      //!< written to the interface; otherwise read from it
        std::int32_t Link;                   //!< ConnectionMode at the time: 0 RS232, 1 USB
        platform::TimePoint At;              //!< the injected clock's monotonic time
        std::span<const std::uint8_t> Bytes; //!< exactly as on the link (USB: report ID position first)
    };
    // Hears every request written and every read of a reply (empty when nothing came), on the core's thread.
    std::function<void(const FrameTraceEvent&)> FrameTracer;
    // Frame bytes of the last request written and the last reply read (USB: without the report ID position),
    // for verdict reports; a caller clears them before the exchanges it wants to see.
    std::vector<std::uint8_t> LastRequestSent;
    std::vector<std::uint8_t> LastReplyRead;
    void TraceFrame(bool isRequest, std::span<const std::uint8_t> bytes);

    platform::System& System() { return system_; }

  private:
    platform::System system_;
    std::array<std::string, 30> rememberedComPorts_; //!< element n-1 for COMn; empty: nothing remembered
};

// The one application object the programs use. Code reaches it through references (the dialogs hold one), so
// tests build a fresh instance per case.
extern CPelkanTesterApp theApp;
