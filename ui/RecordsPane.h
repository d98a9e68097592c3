// The Records pane (template 140): the unit under test and who tests it where, the last unit's verdict, the
// shift's counters and the history of runs. A keyboard-wedge scanner types a serial and Enter into the Unit
// field; the pane takes it once, however often the scanner repeats it within DuplicateScanWindow, and may
// start Test All at once. Toolkit-free: a face owns one, shows its texts and events and forwards the
// operator's input. The face's thread only.
#pragma once

#include "platform/Clock.h"
#include "platform/ControlTexts.h"
#include "platform/SettingsFile.h"
#include "records/LineServer.h"
#include "records/Queries.h"
#include "records/RunRecord.h"
#include "records/Store.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr int RecordsTemplateId = 140;
// "Records" in the View menu: each face adds it after the two panes' items (menu 130 stays as it is).
inline constexpr int CmdRecordsPane = 32872;

// Controls of template 140, numbered apart from those of templates 102, 129 and 134.
inline constexpr int IdRecordsUnit = 1201;
inline constexpr int IdRecordsOperator = 1202;
inline constexpr int IdRecordsStation = 1203;
inline constexpr int IdRecordsStartOnScan = 1204; //!< check box
inline constexpr int IdRecordsVerdict = 1205;
inline constexpr int IdRecordsMismatch = 1206;
inline constexpr int IdRecordsCounters = 1207;
inline constexpr int IdRecordsStoreStatus = 1208;
inline constexpr int IdRecordsFilter = 1209;
inline constexpr int IdRecordsShowHistory = 1210;
inline constexpr int IdRecordsHistory = 1211;
inline constexpr int IdRecordsServer = 1212;       //!< the line's records server, a connection string
inline constexpr int IdRecordsSetServer = 1213;    //!< "Set": remembers it and pushes there from now on
inline constexpr int IdRecordsServerStatus = 1214; //!< where the runs go, or why the server was refused

// What the pane sets and reads: the recorder's identity and the store's answers. The faces adapt the recorder
// and a store of their own thread to it; tests give a fake.
class RecordsSource {
  public:
    virtual ~RecordsSource() = default;
    virtual void SetUnitSerial(std::string serial) = 0;
    virtual void SetOperator(std::string name) = 0;
    virtual void SetStation(std::string name) = 0; //!< empty: the host name
    virtual std::string Station() const = 0;
    virtual records::HistoryResult History(const records::HistoryQuery& query) = 0;
    virtual records::YieldReport Yield(const records::YieldQuery& query) = 0;
};

// A change for the face to show beyond the control texts (those come through RecordsPane::Texts).
struct RecordsPaneEvent {
    enum class Kind {
        History,    //!< the history list now holds `lines`, newest first
        Shown,      //!< the pane was shown (flag) or hidden; the View menu's mark follows
        StartCheck, //!< "Start Test All on scan" is ticked (flag) or not
        Details,    //!< a run's checks to show in a list of their own: `text` is the title
    };
    Kind kind;
    bool flag = false;
    std::string text;
    std::vector<std::string> lines;
};

// Text from outside (a serial, a name, a reason) shown as data wherever it shows: the panes, the log, the
// host's history. Control characters, backslashes, bytes that are not UTF-8 and the marks that reorder text
// appear as \xNN (or \u{NNNN}); past `limit` bytes, where there is one, the rest is "… (N bytes)".
std::string EscapedForDisplay(std::string_view text, std::optional<std::size_t> limit = 120);

// The remembered operator: "operator=NAME" in records-pane.conf in the settings folder, NAME with \\, \n and
// \r escaped so one name stays one line.
inline constexpr const char* RecordsSettingsName = "records-pane.conf";
inline constexpr const char* RecordsSettingsLockName = ".records-pane.lock";
std::optional<std::string> ParseRememberedOperator(std::string_view fileText);
std::string RememberedOperatorText(std::string_view name);

// "All runs are on the records server", or "3 runs not yet on the records server: <why>" (the password
// masked): what the pane and the status line say after a push.
std::string SharingText(const records::PushReport& report);

class RecordsPane {
  public:
    // The same serial entered again within this is the scanner repeating itself: taken once.
    static constexpr std::chrono::milliseconds DuplicateScanWindow{2000};
    static constexpr std::size_t HistoryLimit = 500; //!< runs the list shows at most

    struct Environment {
        platform::Clock* clock = nullptr; //!< times the duplicate scans
        // The station's clock (instant and UTC offset), for the counters' "today".
        std::function<records::Timestamp()> now;
        platform::EnvironmentLookup getEnv; //!< finds the settings folder; unset: nothing is remembered
        std::function<void()> startTestAll; //!< runs Test All as the operator's command, with the count typed
        // Pushes the runs to this records server from now on (empty: to none); unset: the pane only
        // remembers.
        std::function<void(const std::string&)> useServer;
    };

    RecordsPane(RecordsSource& source, Environment environment);

    platform::ControlTexts Texts; //!< controls of template 140 by number
    // A control's text; out of line, for the faces where the system's headers make GetWindowText a macro.
    const std::string& Text(int id) const;
    void SetListener(std::function<void(const RecordsPaneEvent&)> listener) {
        listener_ = std::move(listener);
    }

    // Reads the remembered operator (the source hears it) and shows the station.
    void OnInitDialog();
    // Shown, the pane asks the store for the counters and the history, and again after every record; hidden,
    // it asks nothing, so a hidden pane costs a long Test All nothing.
    void ToggleShown();
    void Refresh();
    bool Shown() const { return shown_; }

    // --- the operator's input (texts arrive by Texts.TypeText first) ---
    void UnitEntered(); //!< Enter in the Unit field
    void OperatorEntered();
    void StationEntered();
    void SetStartOnScan(bool ticked);
    bool StartOnScan() const { return startOnScan_; }
    void ShowHistory(); //!< Enter in the filter field, or "Show": the filter's unit, or every unit when empty
    // Enter in the server field, or "Set": remembers the server (never one holding a password: the pane says
    // why not and nothing changes) and pushes there from now on; an emptied field stops pushing.
    void ServerEntered();
    void RunChosen(int row); //!< a double-click on a history line

    // A push to the line's records server ended (on the face's thread): the store's line says how many runs
    // wait for it.
    void Pushed(const records::PushReport& report);
    // A record was written, or failed to be (the recorder's report, on the face's thread).
    void RecordWritten(const records::RunRecord& record, records::WriteStatus status,
                       const std::string& message);

    const std::string& Unit() const { return unit_; }
    const std::vector<std::string>& HistoryLines() const { return historyLines_; }
    // Why remembering the operator failed the last time; empty when it did not.
    const std::string& SettingsProblem() const { return settingsProblem_; }

  private:
    void Emit(RecordsPaneEvent event);
    void TakeIdentity();
    void RememberOperator(const std::string& name);
    void RefreshCounters();
    std::string SettingsPath() const;
    void ShowServer(const std::string& conninfo);
    void ShowStoreLine();

    RecordsSource& source_;
    Environment env_;
    std::function<void(const RecordsPaneEvent&)> listener_;
    bool shown_ = false;
    bool startOnScan_ = false;
    std::string storeStatus_; //!< how the last record's write went, as the store's line shows it
    std::string sharing_;     //!< what the last push left waiting for the records server; empty before one
    std::string unit_;
    std::optional<platform::TimePoint> unitTakenAt_;
    std::string operator_;
    std::string rememberedOperator_;
    std::string filter_;
    std::vector<records::RunRecord> historyRuns_; //!< what the list's lines show, in their order
    std::vector<std::string> historyLines_;
    std::string settingsProblem_;
    std::string server_;      //!< the records server the runs go to; empty for none
    std::string shownServer_; //!< the server as the field shows it, the password masked
};

// One history line: "2026-12-18 00:05:09  SN-1  Test All  FAIL  first fail: CAN  bench-2  alice".
std::string HistoryLine(const records::RunRecord& run);
// The lines a double-click shows: the run, then each check with its verdict, reason, bytes and time.
std::vector<std::string> RunDetailLines(const records::RunRecord& run);

} // namespace ui
