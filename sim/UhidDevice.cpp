/*
 * Keeps one HID device alive in the kernel through a single nonblocking /dev/uhid descriptor.
 * Create opens it and sends the create event, and WaitForNode then drains kernel events itself
 * until the hidraw node can be found. After that, the caller polls the descriptor and calls
 * Service, which reads requests, sends the input reports that have come due, and carries out the
 * planned unplug and replug. Requests and replies meet in Model, Queue and Plan, which TakeEvents
 * passes on with each output report. Present guards what is written: the descriptor stays open
 * while the device is gone, so the same one serves the replug.
 */
#include "sim/UhidDevice.h"

#include "base/posix/Wait.h"
#include "proto/Frame.h"
#include "sim/UhidEvents.h"
#include "sim/VirtualHid.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

constexpr const char* UhidPath = "/dev/uhid";
constexpr const char* HidrawClassDir = "/sys/class/hidraw";

// Report kinds this device does not have are refused at once; an unanswered request would hold the asking
// program for the kernel's five-second wait.
constexpr std::uint16_t NoSuchReport = EIO;

// A file that cannot be opened gives an empty string, so a hidraw entry that vanishes while
// FindNode walks the folder just fails to match.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

UhidDevice::UhidDevice(std::string name, std::string phys, const SimOptions& options, const Log& log)
    : Name(std::move(name)), Phys(std::move(phys)), Options(options), Trace(log),
      Descriptor(BuildReportDescriptor(options.inputReportBytes, proto::RequestFrameBytes)),
      Model(options.model), Plan(options.unplugAfter, options.replugAfterMs) {}

// The body runs before the members are destroyed, so Uhid is still open here. Present is false if
// Create failed or the device is unplugged, and then there is nothing to remove.
UhidDevice::~UhidDevice() {
    if (Present)
        Send(EncodeUhidDestroy(), "destroy");
}

bool UhidDevice::Create(std::string& error) {
    // O_NONBLOCK is what lets TakeEvents read until the queue is drained; a blocking descriptor
    // would hang its last read.
    base::posix::UniqueFd uhid(::open(UhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!uhid.Valid()) {
        error = std::string("cannot open ") + UhidPath + ": " + std::strerror(errno) +
                " (the kernel needs the uhid module, and the user read and write access to it)";
        return false;
    }
    Uhid = std::move(uhid);
    if (!SendCreate()) {
        error = std::string("the kernel refused the device: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Used for the first creation and for each replug. Phys and the descriptor are the same both
// times, so a returning device carries the same HID_PHYS.
bool UhidDevice::SendCreate() {
    UhidCreateParams params;
    params.name = "pelkan-interface-sim " + Name;
    params.phys = Phys;
    params.vendor = proto::InterfaceVendorId;
    params.product = Options.productId;
    params.descriptor = Descriptor;
    if (!Send(EncodeUhidCreate2(params), "create"))
        return false;
    Present = true;
    Trace.Event(Name, "created as " + Phys);
    return true;
}

// One write carries one whole event. The rest of a short write cannot be sent on its own, since
// the kernel would take it for a new event, so it counts as EIO.
bool UhidDevice::Send(std::span<const std::uint8_t> event, std::string_view what) {
    for (;;) {
        const ssize_t wrote = ::write(Uhid.Get(), event.data(), event.size());
        if (wrote == static_cast<ssize_t>(event.size()))
            return true;
        if (wrote < 0 && errno == EINTR)
            continue;
        const int error = wrote < 0 ? errno : EIO;
        Trace.Event(Name, std::string(what) + " failed: " + std::strerror(error));
        // Logging may change errno, and Create builds its message from it after this returns.
        errno = error;
        return false;
    }
}

// The newline in the key makes the match cover the whole value: without it, a Phys ending in
// "uhid1" would also match one ending in "uhid10". Phys must fit the 63 bytes kept in the create
// event, or the full text searched for here never appears in uevent.
std::string UhidDevice::FindNode() const {
    const std::string key = "HID_PHYS=" + Phys + "\n";
    std::string node;
    if (DIR* dir = ::opendir(HidrawClassDir)) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' &&
                ReadText(std::string(HidrawClassDir) + "/" + name + "/device/uevent").find(key) !=
                    std::string::npos)
                node = "/dev/" + name;
        }
        ::closedir(dir);
    }
    return node;
}

// START arrives as an event on the descriptor, so this must read events itself before any event
// loop runs. The deadline is tested after the search, so even a zero timeout looks once.
std::string UhidDevice::WaitForNode(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        TakeEvents(Clock::now());
        if (Started) {
            // A sysfs entry alone is not enough: the caller gets a path to open, so the node must
            // exist under /dev too.
            if (const std::string node = FindNode(); !node.empty() && ::access(node.c_str(), F_OK) == 0)
                return node;
        }
        if (Clock::now() >= deadline)
            return {};
        // The node appears in sysfs without a word on /dev/uhid: look again every 20 ms at the latest.
        base::posix::WaitFor(Uhid.Get(), POLLIN, base::Deadline::After(std::chrono::milliseconds(20)));
    }
}

void UhidDevice::Unplug(Clock::time_point now) {
    // Logged first: the kernel removes the device within the write, and a reader may wake before it returns.
    Trace.Event(Name, "unplugged");
    Send(EncodeUhidDestroy(), "destroy");
    Present = false;
    Started = false;
    // Replies still waiting belong to the device that left and must not reach the one that comes
    // back.
    Queue.Clear();
    Plan.Left(now);
}

// Each read returns one event, and the buffer holds the largest, so none is cut. Every event in
// one drain is handled with the same `now`.
void UhidDevice::TakeEvents(Clock::time_point now) {
    std::vector<std::uint8_t> buffer(UhidEventBytes);
    for (;;) {
        const ssize_t got = ::read(Uhid.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return; // EAGAIN: nothing more now
        const auto event =
            DecodeUhidEvent(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        if (!event)
            continue;
        switch (static_cast<UhidEventType>(event->type)) {
        case UhidEventType::Start:
            Started = true;
            Trace.Event(Name, "started");
            break;
        case UhidEventType::Stop:
            Started = false;
            Trace.Event(Name, "stopped");
            break;
        case UhidEventType::Open:
            Trace.Event(Name, "opened");
            break;
        case UhidEventType::Close:
            Trace.Event(Name, "closed");
            break;
        case UhidEventType::Output:
            // No reply is written here; Service sends what Queue hands out once it is due.
            TakeOutputReport(event->data, Name, Trace, Model, Queue, Plan, now);
            break;
        case UhidEventType::GetReport:
            Trace.Event(Name, "get-report refused");
            Send(EncodeUhidGetReportReply(event->requestId, NoSuchReport), "get-report reply");
            break;
        case UhidEventType::SetReport:
            Trace.Event(Name, "set-report refused");
            Send(EncodeUhidSetReportReply(event->requestId, NoSuchReport), "set-report reply");
            break;
        default:
            Trace.Event(Name, "event " + std::to_string(event->type) + " ignored");
            break;
        }
    }
}

void UhidDevice::CollectPollFds(std::vector<pollfd>& fds) {
    // Added even while the device is unplugged, so events still pending are read. Service expects
    // this entry as fds[0].
    fds.push_back({Uhid.Get(), POLLIN, 0});
}

// While the device is gone only the replug time counts. Otherwise a leave deadline, if the plan
// has one, is returned ahead of the next queued reply.
std::optional<Clock::time_point> UhidDevice::NextDeadline() const {
    if (!Present)
        return Plan.replugAt;
    if (const auto leave = Plan.LeaveDeadline(Queue.Empty()))
        return leave;
    return Queue.NextDue();
}

// Events are read first, so a reply that is due at once can go out in the same pass. While the
// device is absent nothing is sent except the create event of a replug.
void UhidDevice::Service(std::span<const pollfd> fds, Clock::time_point now) {
    if (!fds.empty() && (fds[0].revents & POLLIN))
        TakeEvents(now);
    if (!Present) {
        if (Plan.ReplugDue(now)) {
            // The returning device starts from the configured options and keeps no state from
            // before the unplug.
            Model = DeviceModel(Options.model);
            SendCreate();
        }
        return;
    }
    for (const Burst& burst : Queue.TakeDue(now)) {
        const std::vector<std::uint8_t> report = InputReport(burst.bytes, Options.inputReportBytes);
        Trace.Frame(Name, "->", report);
        Send(EncodeUhidInput2(report), "input report");
    }
    // Tested after the due bursts are taken, so Queue.Empty() already reflects the replies just
    // sent.
    if (const auto leave = Plan.LeaveTime(Queue.Empty(), now); leave && now >= *leave)
        Unplug(now);
}

} // namespace sim
