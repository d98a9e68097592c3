// The RS232 link: one serial port, opened with the line settings the menus chose, one request written and one
// reply read per exchange. A reply of nothing but zeros means the port may have lost its state, so it is
// opened again and read once more.
#pragma once

#include "link/Link.h"
#include "platform/SerialPort.h"

#include <memory>
#include <string>

namespace links {

class Rs232Link final : public Link {
  public:
    explicit Rs232Link(LinkHost& host);

    std::string_view Name() const override { return "RS232"; }
    int FrameOffset() const override { return 0; }
    int ReplyBytes() const override { return ReplyFrameBytes; }
    // The port is open and the interface's last reply was not all zeros.
    bool Connected() const override { return line_ != nullptr && answered_; }
    // "port not open: " and the reason the last open gave ("/dev/ttyUSB7 is in use by another program"), as
    // the debugging list says it; empty while the port is open.
    std::string WhyUnreachable() const override;
    // Closes the port; a close that fails is logged.
    void Release() override;
    void SendRequest(LinkFrames frames) override;
    // A reply of nothing but zeros reopens the port, clears the frames and reads once more.
    void ReadResponse(LinkFrames frames) override;
    std::optional<std::size_t> ReadFollowingReply(LinkFrames frames) override;
    // Throws away what the interface has sent; ends on a stop, or after a second of unbroken input with a
    // line that says the interface kept sending.
    void DrainInput() override;
    bool SetReadTimeouts(const platform::CommTimeouts& timeouts) override { return SetCommTimeouts(timeouts); }
    // The total of the time-out record the last reply was read with, and that of the read after a reopen.
    std::optional<std::chrono::milliseconds> ReplyWait() const override { return lastWait_; }

    // (Re)opens the chosen port with the chosen line settings; every failure is logged. A
    // port that is an active system console is not opened. Reopening the port that is open now keeps, for its
    // final close, the settings it had before the tester first changed them.
    void Open();
    bool IsOpen() const { return line_ != nullptr; }
    // Applies a time-out record for the exchanges that follow; false when the port refuses it or is closed.
    bool SetCommTimeouts(const platform::CommTimeouts& timeouts);

    static constexpr int ReplyFrameBytes = static_cast<int>(proto::ResponseFrameBytes);

  private:
    std::size_t ReadReply(std::span<std::uint8_t> response);

    LinkHost& host_;
    std::unique_ptr<platform::SerialLine> line_; //!< null: not open
    std::string linePath_;                       //!< the path line_ was opened by
    bool answered_ = false;                      //!< the last reply read was not all zeros
    platform::CommTimeouts timeouts_;            //!< the record the port reads with now
    std::chrono::milliseconds lastWait_{0};      //!< how long the last ReadResponse could wait in all
    std::string notOpen_; //!< why the last open failed, as the debugging list's second line says it
    // The settings a port had before the tester changed it, kept over a close and reopen of that port (the
    // zero-reply rule) until a line of it takes them over; kept too when the reopen fails, for the next one.
    std::shared_ptr<const platform::PriorLineSettings> carried_;
    std::string carriedPath_;
};

} // namespace links
