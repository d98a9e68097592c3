// "Serial Devices…" in "Extra Features": the serial devices found on this machine with the COM ports that
// lead to each, and a way to make a COM number lead to one of them, or to a remote port on another bench
// (rfc2217://HOST:PORT[?interval=MS]), from now on. The assignment is remembered in the settings file that
// the window and the command-line host read at start-up.
//
// GUI thread only. Remembering is the core's business and runs on the command worker, like any command; the
// dialog reads the COM ports only while no command changes them: the window offers the item only while no
// command runs, the dialog is window-modal, and its buttons are off from a request until its outcome.
#pragma once

#include <QDialog>

class CPelkanTesterApp;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace ui::qt {

class MainWindow;

class SerialDevicesDialog final : public QDialog {
    Q_OBJECT

  public:
    enum Column { ColumnDevice, ColumnComPorts, ColumnDescription, ColumnStableName, ColumnCount };

    // `port` (1..30) is the COM number chosen at first.
    SerialDevicesDialog(CPelkanTesterApp& app, int port, QWidget* parent = nullptr);

    QTreeWidget* DeviceList() const { return devices_; }
    QComboBox* PortChoice() const { return port_; } //!< item k is COM(k+1)
    QPushButton* AssignButton() const { return assign_; }
    QPushButton* ForgetButton() const { return forget_; }
    QLineEdit* RemoteUrl() const { return remote_; }
    QPushButton* AssignRemoteButton() const { return assignRemote_; }
    QLabel* Status() const { return status_; }

    // Looks for devices again and shows them.
    void Rescan();
    // The end of a request: `error` says why nothing was remembered, or is empty; `leadsTo` is where the port
    // leads now; `unreachable`, why a remote port it leads to does not answer now (empty when it does, or
    // was not asked).
    void ShowOutcome(int port, const QString& error, const QString& leadsTo, const QString& unreachable = {});

  signals:
    // The operator asks for COMn to lead to `path` from now on; an empty path: forget COMn.
    void RememberRequested(int port, const QString& path);

  private:
    int ChosenPort() const;
    void UpdateButtons();
    void Request(const QString& path);
    // The remote port typed in: remembered when it reads as one, else the status says why not.
    void RequestRemote();
    // The URL the chosen port leads to now, in the box, when it is a remote port.
    void ShowRemoteOfChosenPort();

    CPelkanTesterApp& app_;
    QTreeWidget* devices_ = nullptr;
    QComboBox* port_ = nullptr;
    QPushButton* assign_ = nullptr;
    QPushButton* forget_ = nullptr;
    QPushButton* rescan_ = nullptr;
    QLineEdit* remote_ = nullptr;
    QPushButton* assignRemote_ = nullptr;
    QLabel* status_ = nullptr;
    // A request is on its way: the buttons stay off and the mapping is not read until its outcome.
    bool waiting_ = false;
};

// Adds "Serial Devices…" to `menu`. A request runs as a command: it remembers the port, logs where it leads
// now and opens the selected port again so the link uses it at once (another port that is remote is asked
// whether it answers, as --map-port does); then the COM menu shows the new path.
QAction* AddSerialDevicesItem(QMenu& menu, MainWindow& window, CPelkanTesterApp& app);

} // namespace ui::qt
