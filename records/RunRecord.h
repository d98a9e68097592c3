// One unit record: what one operator command did to one unit. Plain data, filled by whoever watched the
// command (the faces convert their verdicts into it); records/ knows nothing of the dialogs or the checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

// The outcome of a run, and the verdict of one check in it.
enum class Outcome : std::uint8_t { Pass, Fail, Stopped, Error };

// "pass", "fail", "stopped", "error": the words the store, the exports and the pending file use.
std::string_view OutcomeText(Outcome outcome);
std::optional<Outcome> ParseOutcome(std::string_view text);

enum class LinkKind : std::uint8_t { None, Rs232, Usb };

// "none", "rs232", "usb".
std::string_view LinkKindText(LinkKind kind);
std::optional<LinkKind> ParseLinkKind(std::string_view text);

struct LinkInfo {
    LinkKind Kind = LinkKind::None;
    int ComNumber = 0;      //!< RS232 only: the COMn the operator chose
    std::string DevicePath; //!< the device the link opened (a tty, a hidraw node, a socket)
    int Baud = 0;           //!< RS232 only
    bool operator==(const LinkInfo&) const = default;
};

// What the interface said about itself, when interface information was read in the session.
struct InterfaceIdentity {
    std::string UsbSerial;
    std::string LegacyVersion;
    std::string CanVersion;
    std::optional<int> DestinationAddress;
    bool operator==(const InterfaceIdentity&) const = default;
};

// An instant in UTC and the station's offset from UTC at that instant, so a record shows the operator's
// wall-clock time without the store having to know the time zone.
struct Timestamp {
    std::chrono::sys_time<std::chrono::milliseconds> Utc{};
    std::chrono::minutes UtcOffset{0};
    bool operator==(const Timestamp&) const = default;
};

struct CheckRecord {
    std::string Name;
    std::optional<int> TestAllRun; //!< 1-based run number within Test All; empty for a check run on its own
    Outcome Verdict = Outcome::Pass;
    std::string Reason; //!< as the status line gives it
    std::vector<std::uint8_t> Request;
    std::vector<std::uint8_t> Reply;
    std::chrono::milliseconds Duration{0};
    int Retries = 0;
    bool operator==(const CheckRecord&) const = default;
};

struct RunRecord {
    std::string RunId; //!< UUID v4 in its 36-character text form; NewRunId() makes one
    std::string UnitSerial;
    std::optional<InterfaceIdentity> Interface;
    bool SerialMismatch = false; //!< the interface reported a serial number other than the unit's
    std::string Station;
    std::string Operator;
    std::string ProgramVersion;
    std::string Command; //!< the operator command: "Test All", a check's name, "Auto Detect", ...
    LinkInfo Link;
    Timestamp Start;
    Timestamp End;
    Outcome Result = Outcome::Pass;
    std::string FirstFailingCheck;   //!< empty when no check failed
    std::vector<CheckRecord> Checks; //!< in the order they ran
    bool operator==(const RunRecord&) const = default;
};

// A fresh random (version 4) UUID from the system's random source, lower-case.
std::string NewRunId();

// "2026-12-17T23:05:09.120Z": fixed width, so text order is time order.
std::string FormatUtc(std::chrono::sys_time<std::chrono::milliseconds> utc);
// "2026-12-18T00:05:09.120+01:00": the same instant on the station's clock.
std::string FormatLocal(const Timestamp& time);
// Reads FormatUtc's form back; empty for anything else.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> ParseUtc(std::string_view text);

} // namespace records
