// The application object: owns the options of the menus, the debugging list, the main menu and the exchange
// with the interface (link/Exchange.h: the frames and the links), and forwards the procedures' operations to
// it. Everything runs on one thread at a time (the core's), so nothing here is locked.
#pragma once

#include "link/Exchange.h"
#include "link/Link.h"
#include "platform/ListBox.h"
#include "platform/Menu.h"
#include "platform/SerialPort.h"
#include "platform/System.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CPelkanTesterApp {
  public:
    // The real machine's services unless a test injects its own; the links' own time-outs unless a test
    // shortens them.
    CPelkanTesterApp();
    explicit CPelkanTesterApp(platform::System system, const links::LinkTimeouts& timeouts = {});
    ~CPelkanTesterApp();
    CPelkanTesterApp(const CPelkanTesterApp&) = delete;
    CPelkanTesterApp& operator=(const CPelkanTesterApp&) = delete;

    // Start-up: runs the main window (MainWindowRunner) until it closes.
    // Always returns false: the program ends when the window closes.
    bool InitInstance();
    // Set by the program (window or command-line host): constructs the main window and runs it modally.
    std::function<void(CPelkanTesterApp&)> MainWindowRunner;

    // --- options of the menus, in declaration order ---
    std::uint8_t BadChecksum = 0;
    std::uint8_t AutomaticRenumeration = 0;
    std::uint8_t Baud9600 = 0;
    std::uint8_t Baud19200 = 1;
    std::uint8_t Baud38400 = 0;
    std::array<std::uint8_t, 30> ComPortFlags{1}; //!< element n-1 stands for COMn; COM1 at start
    std::array<std::uint8_t, 3> DisableChecksum{};
    platform::ListBox DebugList;
    std::uint8_t DestinationAddress = 0;
    platform::Menu MainMenu;

    // --- the exchange: the frames and the links, one of each kind, one of them active ---
    links::Exchange& Exchange() { return *exchange_; }
    const links::Exchange& Exchange() const { return *exchange_; }
    // Makes the link of that kind (or name: "RS232", "USB") the one the exchanges go through; every other
    // link lets go of its device first.
    void SelectLink(links::LinkKind kind) { exchange_->SelectLink(kind); }
    bool SelectLink(std::string_view name) { return exchange_->SelectLink(name); }
    links::LinkKind ActiveLink() const { return exchange_->ActiveKind(); }
    // The active link, for what it can do and needs (its capabilities).
    links::Link& Link() const { return exchange_->Active(); }
    // Whether the interface can be reached on the active link, as far as it knows.
    bool InterfaceConnected() const { return Link().Connected(); }
    // Why the interface cannot be reached on the active link, where the link knows ("port not open: ...");
    // empty otherwise.
    std::string WhyUnreachable() const { return Link().WhyUnreachable(); }

    // --- the exchange, through the active link ---
    int ReplyBytes() const { return Link().ReplyBytes(); }
    // Frame byte 0 is `destination`, bytes 1 to 13 the given ones.
    void FillRequest(std::uint8_t destination, std::span<const std::uint8_t, proto::RequestBodyBytes> bytes) {
        exchange_->Fill(destination, bytes);
    }
    // The checksum, lowered by one under "Enable Bad Checksum" and by `lowerBy` more.
    void FillChecksum(int lowerBy = 0) { exchange_->FillChecksum((BadChecksum ? 1 : 0) + lowerBy); }
    void ClearResponse() { exchange_->ClearResponse(); }
    void SendRequest() { exchange_->SendRequest(); }
    void ReadResponse() { exchange_->ReadResponse(); }
    std::optional<std::size_t> ReadFollowingReply() { return exchange_->ReadFollowingReply(); }
    // Searches for the interface again where the active link can; false where it has nothing to search.
    bool Renumerate() { return Link().Renumerate(); }

    // --- serial link ---
    // (Re)opens the chosen COM port with the chosen baud rate, logging every failure, whichever link is
    // active; clears the frames.
    void OpenSerialPort();
    // Throws away what the interface has sent where the active link can hold on to it (RS232); ends on a
    // stop, or after a second of unbroken input with a line that says the interface kept sending.
    void ClearRecvBuf() { Link().DrainInput(); }
    // Applies read time-outs for the exchanges that follow (the ISO check); false when the link refuses them.
    bool SetCommTimeouts(const platform::CommTimeouts& timeouts) { return Link().SetReadTimeouts(timeouts); }
    // A choice in the "Baud Rate" or "COM Port" menu; false when the command is neither.
    bool ChooseSerialMenuItem(int command);
    // Device path of COMn (n = 1..30): PELKAN_COMn when set, else the path remembered for it in the settings
    // file, else /dev/ttyS<n-1>.
    std::string ComPortPath(int n) const;
    // The selected COM port (1..30).
    int SelectedComPort() const;

    // --- remembered COM ports (app/ComPortMap.cpp) ---
    enum class ComPortSource { Environment, Settings, Default };
    ComPortSource ComPortOrigin(int n) const;
    // The settings file in the user's configuration folder; empty when there is no such folder.
    std::string ComPortSettingsPath() const;
    // Reads the settings file (start-up does, before the port opens). A line that makes no sense is skipped;
    // the returned lines name each one for the operator. A missing file is no problem.
    std::vector<std::string> ReadComPortSettings();
    // Remembers PATH for COMn in the settings file, at once and for later runs (an empty PATH forgets COMn).
    // Returns why the file could not be written, or "" when it was. The window and the host both come here:
    // the file is changed under its lock, so two programs changing it at once never lose each other's line.
    std::string RememberComPort(int n, const std::string& path);
    // The same for several ports in one change of the file: all of them, or none and the reason.
    std::string RememberComPorts(const std::vector<std::pair<int, std::string>>& paths);
    // How long remembering waits for another program that is changing the settings file before it gives up.
    std::chrono::milliseconds ComPortSettingsWait{5000};

    // --- USB link ---
    // Searches for the interface; true when it was found and opened.
    bool FindUsbInterface();

    // --- debugging log (app/DebugLog.cpp) ---
    void LogLine(const std::string& text);

    // Request frame byte k and response frame byte k, as the active link places them.
    std::uint8_t& Request(int k) { return exchange_->Request(k); }
    std::uint8_t& Response(int k) { return exchange_->Response(k); }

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

    // --- frame trace ---
    using FrameTraceEvent = links::FrameTraceEvent;
    // Hears every request written and every read of a reply (empty when nothing came), on the core's thread.
    std::function<void(const FrameTraceEvent&)> FrameTracer;
    // Frame bytes of the last request written and the last reply read (USB: without the report ID position),
    // for verdict reports; a caller forgets them before the exchanges it wants to see.
    const std::vector<std::uint8_t>& LastRequestSent() const { return exchange_->LastRequestSent(); }
    const std::vector<std::uint8_t>& LastReplyRead() const { return exchange_->LastReplyRead(); }
    void ForgetLastFrames() { exchange_->ForgetLast(); }

    // The machine's services: the injected ones, or the real machine's, taken at first use (so that merely
    // constructing the program's application object reads no environment).
    platform::System& System();
    const platform::System& System() const;

  private:
    // What the links take from the application.
    class Host;

    mutable std::optional<platform::System> system_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<links::Exchange> exchange_;
    std::array<std::string, 30> rememberedComPorts_; //!< element n-1 for COMn; empty: nothing remembered
};

// The one application object the programs use. Code reaches it through references (the dialogs hold one), so
// tests build a fresh instance per case.
extern CPelkanTesterApp theApp;
