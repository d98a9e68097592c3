/*
 * Gathers the checks of one operator command into a record and writes it to a sink when the
 * command ends. BeginCommand resets the application's frames and lets Begin copy the identity and
 * link; Add appends verdicts; EndCommand adds what the link learnt and calls End, which builds the
 * record, writes it, wakes the sharing worker and tells the listener. commandMutex_ guards the
 * command under way and mutex_ the identity. Where both are held, commandMutex_ is taken first.
 */
#include "ui/RunRecorder.h"

#include "app/PelkanTesterApp.h"
#include "platform/Station.h"
#include "records/StoreLocation.h"
#include "ui/RecordsPane.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace ui {
namespace {

// Opens its store at the first Write and reuses it afterwards. StorePath needs no open store, so
// sharing can be set up before anything is written.
class StoreSink final : public RecordSink {
  public:
    explicit StoreSink(std::filesystem::path path) : path_(std::move(path)) {}

    records::WriteResult Write(const records::RunRecord& record) override {
        if (!store_) {
            // The folder first: a fresh bench has none. A folder that cannot be made leaves the store closed,
            // and its Write then keeps the record in the pending file, or says why not.
            records::MakeStoreFolder(path_);
            store_ = std::make_unique<records::Store>(path_);
        }
        return store_->Write(record);
    }

    std::optional<std::filesystem::path> StorePath() const override { return path_; }

  private:
    std::filesystem::path path_;
    std::unique_ptr<records::Store> store_;
};

records::Outcome VerdictOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Pass:
        return records::Outcome::Pass;
    case Outcome::Stopped:
        return records::Outcome::Stopped;
    // Fail shares the return below with any value not listed, so an unknown outcome can't count as
    // a pass.
    case Outcome::Fail:
        break;
    }
    return records::Outcome::Fail;
}

// The value after "<label>: " in a "; "-separated verdict detail; empty when the label is not there.
std::string Field(const std::string& detail, std::string_view label) {
    // Walks the items one by one. For "Legacy Version: 1.2; CAN Version: 3" and the label "CAN
    // Version", the first item does not match, at moves from 0 to 21, and the second item yields
    // "3".
    std::size_t at = 0;
    while (at <= detail.size()) {
        std::size_t end = detail.find("; ", at);
        if (end == std::string::npos)
            end = detail.size();
        const std::string_view item(detail.data() + at, end - at);
        // The item must be longer than the label and ": " together, so a label with an empty value
        // counts as absent. Requiring ": " right after the label keeps "Serial Number" from
        // matching a longer label that begins the same way.
        if (item.size() > label.size() + 2 && item.starts_with(label) &&
            item.substr(label.size(), 2) == ": ")
            return std::string(item.substr(label.size() + 2));
        // After the last item end is the size of the text, so this steps past it and ends the
        // loop.
        at = end + 2;
    }
    return {};
}

std::string Normalised(const std::string& serial) {
    std::string out;
    for (const char c : serial) {
        if (c == ' ' || c == '-')
            continue;
        // tolower is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char first.
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Stored text in a one-line message, however long.
std::string Shown(std::string_view text) {
    return EscapedForDisplay(text, std::nullopt);
}

} // namespace

std::string ProgramVersion() {
    return PELKAN_PROGRAM_VERSION;
}

std::unique_ptr<RecordSink> OpenStoreSink(std::filesystem::path path) {
    return std::make_unique<StoreSink>(std::move(path));
}

std::string RecordWriteReport::Message() const {
    const std::string unit =
        Record.UnitSerial.empty() ? std::string("no unit") : "unit " + Shown(Record.UnitSerial);
    const std::string what =
        Shown(Record.Command) + ", " + unit + " (" + std::string(records::OutcomeText(Record.Result)) + ")";
    switch (Status) {
    case records::WriteStatus::Stored:
        return "Record saved: " + what;
    case records::WriteStatus::Pending:
        return "Record not saved to the store (" + Shown(Reason) + "): " + what +
               " kept in the pending file for the next start";
    // Lost leaves the switch for the return below, which also covers a status not listed.
    case records::WriteStatus::Lost:
        break;
    }
    return "Record LOST (" + Shown(Reason) + "): " + what;
}

// The name must match exactly. A label missing from the detail leaves its field empty and does not
// reject the identity.
std::optional<records::InterfaceIdentity> InterfaceFromVerdict(const CheckRecord& verdict) {
    if (verdict.Name != "Get Interface Info" || verdict.Result != Outcome::Pass)
        return std::nullopt;
    records::InterfaceIdentity identity;
    identity.LegacyVersion = Field(verdict.Detail, "Legacy Version");
    identity.CanVersion = Field(verdict.Detail, "CAN Version");
    // Two bytes as the log shows them, "00 7B": kept as one word.
    std::string serial = Field(verdict.Detail, "Serial Number");
    std::erase(serial, ' ');
    identity.UsbSerial = serial;
    const std::string destination = Field(verdict.Detail, "Destination Address");
    if (!destination.empty()) {
        int value = 0;
        const auto [end, error] =
            std::from_chars(destination.data(), destination.data() + destination.size(), value, 16);
        // The whole text must be hexadecimal: "10" gives 16, while "1G" stops at the G and leaves
        // the address unset.
        if (error == std::errc{} && end == destination.data() + destination.size())
            identity.DestinationAddress = value;
    }
    return identity;
}

bool SerialsDiffer(const std::string& unitSerial, const std::string& interfaceSerial) {
    // A serial not known on either side is no mismatch.
    if (unitSerial.empty() || interfaceSerial.empty())
        return false;
    return Normalised(unitSerial) != Normalised(interfaceSerial);
}

records::Timestamp NowOnStation() {
    // Read once, so that the UTC offset belongs to the very instant that is returned.
    const auto now = std::chrono::system_clock::now();
    return {std::chrono::time_point_cast<std::chrono::milliseconds>(now), platform::UtcOffsetAt(now)};
}

// An empty clock is replaced by NowOnStation, so Begin and BuildLocked can call clock_ without a
// check.
RunRecorder::RunRecorder(std::unique_ptr<RecordSink> sink, Clock clock)
    : sink_(std::move(sink)), clock_(clock ? std::move(clock) : Clock(NowOnStation)),
      station_(platform::HostName()) {}

RunRecorder::~RunRecorder() = default;

void RunRecorder::SetUnitSerial(std::string serial) {
    std::lock_guard lock(mutex_);
    // Compared before the move below. Setting the same serial again keeps the interface identity;
    // the comparison is exact, so a change of case alone already counts as another unit.
    if (serial != unitSerial_)
        interface_.reset();
    unitSerial_ = std::move(serial);
}

void RunRecorder::SetOperator(std::string name) {
    std::lock_guard lock(mutex_);
    operator_ = std::move(name);
}

void RunRecorder::SetStation(std::string name) {
    // The host name is looked up before the lock is taken, so other threads do not wait for it.
    if (name.empty())
        name = platform::HostName();
    std::lock_guard lock(mutex_);
    station_ = std::move(name);
}

void RunRecorder::SetLink(records::LinkInfo link) {
    std::lock_guard lock(mutex_);
    link_ = std::move(link);
}

void RunRecorder::SetProgramVersion(std::string version) {
    std::lock_guard lock(mutex_);
    programVersion_ = std::move(version);
}

std::string RunRecorder::UnitSerial() const {
    std::lock_guard lock(mutex_);
    return unitSerial_;
}

std::string RunRecorder::Operator() const {
    std::lock_guard lock(mutex_);
    return operator_;
}

std::string RunRecorder::Station() const {
    std::lock_guard lock(mutex_);
    return station_;
}

records::LinkInfo RunRecorder::Link() const {
    std::lock_guard lock(mutex_);
    return link_;
}

std::optional<records::InterfaceIdentity> RunRecorder::Interface() const {
    std::lock_guard lock(mutex_);
    return interface_;
}

bool RunRecorder::SerialMismatch() const {
    // One lock covers both values, so the serial and the interface identity compared belong to the
    // same moment.
    std::lock_guard lock(mutex_);
    return interface_ && SerialsDiffer(unitSerial_, interface_->UsbSerial);
}

// Takes no lock, so set the listener while no command is ending: End reads listener_.
void RunRecorder::SetListener(Listener listener) {
    listener_ = std::move(listener);
}

void RunRecorder::Begin(std::string command) {
    std::lock_guard commandLock(commandMutex_);
    begun_ = true;
    frameExchanged_ = false;
    command_ = std::move(command);
    // Checks left from a command that never reached End are dropped here.
    checks_.clear();
    start_ = clock_();
    // The five values are copied under one lock, so the record can't mix an old unit with a newly
    // set operator or station.
    std::lock_guard lock(mutex_);
    runUnit_ = unitSerial_;
    runOperator_ = operator_;
    runStation_ = station_;
    runVersion_ = programVersion_;
    runLink_ = link_;
}

void RunRecorder::Add(const CheckRecord& verdict) {
    // Done before the begun_ test, so interface information read outside a recorded command still
    // sets the identity.
    if (auto identity = InterfaceFromVerdict(verdict)) {
        std::lock_guard lock(mutex_);
        interface_ = std::move(identity);
    }
    // mutex_ has been released by now. Taking commandMutex_ while holding it would reverse the
    // order Begin uses and could deadlock.
    std::lock_guard commandLock(commandMutex_);
    if (!begun_)
        return;
    if (!verdict.Request.empty())
        frameExchanged_ = true;
    records::CheckRecord check;
    check.Name = verdict.Name;
    // A run number of 0 or less leaves TestAllRun unset.
    if (verdict.Run > 0)
        check.TestAllRun = verdict.Run;
    check.Verdict = VerdictOf(verdict.Result);
    // A pass needs no reason; its findings are in the log, and the interface's own in the record's identity.
    if (verdict.Result != Outcome::Pass)
        check.Reason = verdict.Detail;
    check.Request = verdict.Request;
    check.Reply = verdict.Reply;
    // Rounded to the nearest millisecond, so 12.6 becomes 13; a negative duration becomes 0.
    check.Duration = std::chrono::milliseconds{std::llround(std::max(0.0, verdict.DurationMs))};
    check.Retries = verdict.Retries;
    checks_.push_back(std::move(check));
}

void RunRecorder::CompleteLink(const records::LinkInfo& link) {
    std::lock_guard commandLock(commandMutex_);
    // Only a blank device path is filled, and only for the same kind of link, so a link switched
    // during the command can't put its device into this record.
    if (begun_ && runLink_.Kind == link.Kind && runLink_.DevicePath.empty())
        runLink_.DevicePath = link.DevicePath;
}

void RunRecorder::NoteFrameExchanged() {
    std::lock_guard commandLock(commandMutex_);
    frameExchanged_ = true;
}

void RunRecorder::SetCommand(std::string command) {
    std::lock_guard commandLock(commandMutex_);
    command_ = std::move(command);
}

records::RunRecord RunRecorder::Build(const CommandEnd& how) const {
    // BuildLocked expects this lock to be held. End holds it already and std::mutex can't be
    // locked twice by one thread, hence the two methods.
    std::lock_guard commandLock(commandMutex_);
    return BuildLocked(how);
}

records::RunRecord RunRecorder::BuildLocked(const CommandEnd& how) const {
    records::RunRecord record;
    record.RunId = records::NewRunId();
    record.UnitSerial = runUnit_;
    record.Operator = runOperator_;
    record.Station = runStation_;
    record.ProgramVersion = runVersion_;
    record.Command = command_;
    record.Link = runLink_;
    {
        std::lock_guard lock(mutex_);
        // Read during this command or earlier for the same unit.
        if (unitSerial_ == runUnit_)
            record.Interface = interface_;
    }
    record.SerialMismatch = record.Interface && SerialsDiffer(record.UnitSerial, record.Interface->UsbSerial);
    record.Start = start_;
    record.End = clock_();
    record.Checks = checks_;
    // The checks are in the order Add received them, so this finds the earliest failure. A stopped
    // check does not count as one.
    const auto failed = std::find_if(checks_.begin(), checks_.end(), [](const records::CheckRecord& check) {
        return check.Verdict == records::Outcome::Fail;
    });
    if (failed != checks_.end())
        record.FirstFailingCheck = failed->Name;
    // The order decides: a stop outranks a link error, and a link error outranks a failed check. A
    // command with one failed check and a dead link is recorded as Error, while FirstFailingCheck
    // still names the check.
    if (how.Stopped)
        record.Result = records::Outcome::Stopped;
    else if (how.LinkError)
        record.Result = records::Outcome::Error;
    else if (failed != checks_.end())
        record.Result = records::Outcome::Fail;
    else
        record.Result = records::Outcome::Pass;
    return record;
}

std::optional<RecordWriteReport> RunRecorder::End(const CommandEnd& how) {
    // Held through the write and the listener call. A second End waits here, then finds begun_
    // false and writes nothing. The listener must not call Begin, Add, Build or End, which would
    // wait for this same lock; the identity getters use mutex_ and are free.
    std::lock_guard commandLock(commandMutex_);
    const bool record = begun_ && frameExchanged_ && sink_;
    begun_ = false;
    if (!record) {
        checks_.clear();
        return std::nullopt;
    }
    RecordWriteReport report;
    report.Record = BuildLocked(how);
    // The record has its own copy of the checks by now.
    checks_.clear();
    const records::WriteResult result = sink_->Write(report.Record);
    report.Status = result.Status;
    report.Reason = result.Reason;
    // Kept in the pending file or stored, the run goes once the worker's own store has it.
    if (sharing_)
        sharing_->Kick();
    if (listener_)
        listener_(report);
    return report;
}

std::string RunRecorder::ShareWith(const std::string& conninfo, records::RunSharing::Listener onPush) {
    // The old worker goes before anything else is decided, so an empty connection string, or a
    // failure further down, leaves no sharing at all.
    sharing_.reset();
    if (conninfo.empty())
        return {};
    // Without a sink, or with one that names no store file, the worker would have nothing to read
    // from.
    const auto path = sink_ ? sink_->StorePath() : std::nullopt;
    if (!path)
        return "no runs are recorded, so none go to the records server";
    std::string problem;
    // When this gives no worker, the caller learns why from problem, returned below.
    sharing_ = records::StartRunSharing(*path, conninfo, std::move(onPush), problem);
    if (sharing_)
        sharing_->Kick();
    return problem;
}

records::LinkInfo LinkOf(const CPelkanTesterApp& app) {
    records::LinkInfo link;
    switch (app.ActiveLink()) {
    case links::LinkKind::Rs232: {
        link.Kind = records::LinkKind::Rs232;
        link.ComNumber = app.SelectedComPort();
        link.DevicePath = app.ComPortPath(link.ComNumber);
        // Baud9600 is tested first, then Baud38400; with neither set the rate is 19200.
        link.Baud = app.Baud9600 ? 9600 : app.Baud38400 ? 38400 : 19200;
        break;
    }
    case links::LinkKind::Usb:
        link.Kind = records::LinkKind::Usb;
        link.DevicePath = app.Link().DevicePath();
        break;
    // Any other kind of link keeps the default LinkInfo.
    default:
        break;
    }
    return link;
}

void BeginCommand(RunRecorder& recorder, CPelkanTesterApp& app, std::string command) {
    if (!recorder.Recording())
        return;
    app.CommandStopped = false;
    app.ForgetLastFrames();
    // The link must be set before Begin, which copies it into the record under way.
    recorder.SetLink(LinkOf(app));
    recorder.Begin(std::move(command));
}

std::optional<RecordWriteReport> EndCommand(RunRecorder& recorder, const CPelkanTesterApp& app) {
    if (!recorder.Recording())
        return std::nullopt;
    // Either a request or a reply is enough. This and CompleteLink must come before End, which
    // builds the record from what they set.
    if (!app.LastRequestSent().empty() || !app.LastReplyRead().empty())
        recorder.NoteFrameExchanged();
    // The link is read again because a USB device path may have been unknown when the command
    // began.
    recorder.CompleteLink(LinkOf(app));
    CommandEnd how;
    how.Stopped = app.CommandStopped;
    // A port that is not open, a USB interface that is gone: the link failed, the unit was not judged. A
    // serial unit that does not answer is judged (it fails), although its link counts it as not connected.
    how.LinkError = !app.WhyUnreachable().empty() ||
                    (app.ActiveLink() == links::LinkKind::Usb && !app.InterfaceConnected());
    return recorder.End(how);
}

records::StoreChoice ChooseWindowStore(const std::function<std::optional<std::string>(const std::string&)>& getEnv) {
    // The system's folders, with the variables an injected environment sets in place of the process's own.
    records::StoreEnvironment environment = records::SystemStoreEnvironment();
    // Both variables are overwritten even when getEnv has no value for them, so the process's own
    // values don't show through.
    if (getEnv) {
        environment.XdgDataHome = getEnv("XDG_DATA_HOME");
        environment.Home = getEnv("HOME");
    }
    return records::ChooseStorePath("", environment);
}

std::unique_ptr<RecordSink> DefaultStoreSink(const CPelkanTesterApp& app) {
    const records::StoreChoice choice = ChooseWindowStore(app.System().getEnv);
    // A null sink is a valid result: the recorder then reports Recording() as false, and
    // BeginCommand and EndCommand do nothing.
    if (!choice.Path)
        return nullptr;
    return OpenStoreSink(*choice.Path);
}

} // namespace ui
