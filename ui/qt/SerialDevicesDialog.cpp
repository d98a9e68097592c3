/*
 * Lets the operator pick a device or type a remote URL for a COM port, and carries that choice to
 * the command worker and back. The dialog changes no mapping itself: Request sets waiting_ and
 * emits RememberRequested, which AddSerialDevicesItem connects to RememberAsCommand. That does the
 * work as a window command and posts the result to the GUI thread, where ShowOutcome clears
 * waiting_ and, on success, lists the devices afresh. A request must therefore end in ShowOutcome,
 * or the buttons stay off for as long as the dialog is open.
 */
#include "ui/qt/SerialDevicesDialog.h"

#include "app/ComPortMap.h"
#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "platform/RemoteSerialPort.h"
#include "platform/SerialDevices.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui::qt {
namespace {

constexpr int PortCount = 30;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The COM menu item shows where its port leads, beside its name and in the status bar.
void ShowComPortPath(MainWindow& window, int port, const QString& path) {
    if (QAction* item = window.MenuAction(app::ComPortCommands[static_cast<std::size_t>(port - 1)])) {
        // Keeps only what stands before the first tab, so a second assignment replaces the old
        // path instead of adding another one behind it.
        item->setText(item->text().section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') + path);
        item->setStatusTip(path);
    }
}

// On the worker, as a command: remember, log where the port leads, reopen the selected port; then, on the GUI
// thread, show the outcome in the COM menu and in the dialog if it is still open.
void RememberAsCommand(MainWindow& window, CPelkanTesterApp& app, QPointer<SerialDevicesDialog> dialog,
                       int port, std::string path) {
    // The command may outlast the dialog but not the window or the app, which it holds by
    // reference. The dialog pointer is only carried through the worker and is tested on the GUI
    // thread, where the dialog is also destroyed.
    window.RunCommand(
        QStringLiteral("COM%1").arg(port), [&window, &app, dialog, port, path = std::move(path)] {
            const std::string error = app.RememberComPort(port, path);
            // Asked after remembering, because the request alone does not tell: an empty path
            // forgets the port, and the environment may override the one just remembered.
            const std::string leadsTo = app.ComPortPath(port);
            std::string unreachable;
            if (error.empty()) {
                app.LogLine("COM" + std::to_string(port) + " now leads to " + leadsTo);
                // The selected port's open logs why it fails; another port is only asked.
                if (port == app.SelectedComPort())
                    app.OpenSerialPort();
                else if (platform::IsRemotePortUrl(leadsTo))
                    unreachable = platform::ProbeRemotePort(leadsTo).Reason;
            }
            // Through the runner's hand-over, so the race detector sees it (see GuiQueue).
            window.PostToGui([&window, dialog, port, error = FromUtf8(error), leadsTo = FromUtf8(leadsTo),
                              unreachable = FromUtf8(unreachable)] {
                // After an error the menu keeps the path it had, but the dialog is still told,
                // since that is what turns its buttons on again.
                if (error.isEmpty())
                    ShowComPortPath(window, port, leadsTo);
                if (dialog)
                    dialog->ShowOutcome(port, error, leadsTo, unreachable);
            });
        });
}

} // namespace

SerialDevicesDialog::SerialDevicesDialog(CPelkanTesterApp& app, int port, QWidget* parent)
    : QDialog(parent), app_(app) {
    setWindowTitle(tr("Serial Devices"));
    setObjectName(QStringLiteral("serialDevices"));

    auto* intro =
        new QLabel(tr("Choose a device and the COM port that should lead to it, or give a remote "
                      "port on another bench. The choice is remembered for later runs of the tester "
                      "and of pelkan-tester-cli."),
                   this);
    intro->setWordWrap(true);

    devices_ = new QTreeWidget(this);
    devices_->setColumnCount(ColumnCount);
    // The labels stand in the order of the Column enum, which the rows are filled by; a new column
    // has to go into both.
    devices_->setHeaderLabels({tr("Device"), tr("COM port"), tr("Description"), tr("Stable name")});
    devices_->setRootIsDecorated(false);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    port_ = new QComboBox(this);
    for (int n = 1; n <= PortCount; ++n)
        port_->addItem(QStringLiteral("COM%1").arg(n));
    // A port outside 1..30 falls back to COM1: 7 selects item 6, 31 selects item 0. No signal is
    // connected yet, so the slots, which use widgets made further down, cannot run too early.
    port_->setCurrentIndex(port >= 1 && port <= PortCount ? port - 1 : 0);
    assign_ = new QPushButton(tr("Assign"), this);
    assign_->setToolTip(tr("Make the COM port lead to the chosen device from now on"));
    forget_ = new QPushButton(tr("Forget"), this);
    forget_->setToolTip(tr("Let the COM port lead to /dev/ttyS<n-1> again"));
    rescan_ = new QPushButton(tr("Look Again"), this);
    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(tr("COM port:"), this));
    choice->addWidget(port_);
    choice->addWidget(assign_);
    choice->addWidget(forget_);
    choice->addStretch(1);
    choice->addWidget(rescan_);

    remote_ = new QLineEdit(this);
    remote_->setPlaceholderText(QStringLiteral("rfc2217://HOST:PORT?interval=MS"));
    remote_->setToolTip(
        tr("A COM-port server (RFC 2217, such as ser2net) on another bench; ?interval=MS widens "
           "the inter-byte interval for a network that needs it"));
    assignRemote_ = new QPushButton(tr("Assign Remote"), this);
    assignRemote_->setToolTip(tr("Make the COM port lead to the remote port from now on"));
    auto* remote = new QHBoxLayout;
    remote->addWidget(new QLabel(tr("Remote port:"), this));
    remote->addWidget(remote_, 1);
    remote->addWidget(assignRemote_);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(devices_, 1);
    layout->addLayout(choice);
    layout->addLayout(remote);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    // Close has the reject role in a button box, so pressing it arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(rescan_, &QPushButton::clicked, this, &SerialDevicesDialog::Rescan);
    connect(devices_, &QTreeWidget::itemSelectionChanged, this, &SerialDevicesDialog::UpdateButtons);
    connect(port_, &QComboBox::currentIndexChanged, this, &SerialDevicesDialog::UpdateButtons);
    connect(port_, &QComboBox::currentIndexChanged, this, &SerialDevicesDialog::ShowRemoteOfChosenPort);
    connect(remote_, &QLineEdit::textChanged, this, &SerialDevicesDialog::UpdateButtons);
    connect(remote_, &QLineEdit::returnPressed, this, &SerialDevicesDialog::RequestRemote);
    connect(assignRemote_, &QPushButton::clicked, this, &SerialDevicesDialog::RequestRemote);
    connect(assign_, &QPushButton::clicked, this, [this] {
        // Sends the path kept in the item's user data, which can differ from the device node shown
        // in the column.
        if (QTreeWidgetItem* item = devices_->currentItem())
            Request(item->data(ColumnDevice, Qt::UserRole).toString());
    });
    connect(forget_, &QPushButton::clicked, this, [this] { Request({}); });

    // Both calls touch the list, the box, the buttons and the status line, so they come after all
    // of these exist. Rescan also gives the buttons their first state.
    Rescan();
    ShowRemoteOfChosenPort();
    resize(760, 340);
}

int SerialDevicesDialog::ChosenPort() const {
    return port_->currentIndex() + 1;
}

// Rebuilds the list from scratch and carries the selection over by device node. The chosen node is
// read before clear(), which deletes the items; a device that has gone simply leaves nothing
// selected.
void SerialDevicesDialog::Rescan() {
    const QString chosen = devices_->currentItem() ? devices_->currentItem()->text(ColumnDevice) : QString();
    devices_->clear();
    std::vector<platform::SerialDeviceInfo> found;
    // Without a finder the list stays empty and the operator reads the same message as when no
    // device is plugged in.
    if (platform::SerialDeviceFinder* finder = app_.System().serialDevices)
        found = finder->Find();
    for (const platform::SerialDeviceInfo& device : found) {
        QStringList ports;
        for (int n = 1; n <= PortCount; ++n) {
            // SameDevice decides rather than a comparison of text, as a port may be remembered by
            // its stable name while the row is about the node. Several ports can lead to one
            // device, which then shows, say, "COM1, COM5".
            if (platform::SameDevice(app_.ComPortPath(n), device.Node))
                ports << QStringLiteral("COM%1").arg(n);
        }
        auto* item = new QTreeWidgetItem(devices_);
        item->setText(ColumnDevice, FromUtf8(device.Node));
        item->setText(ColumnDescription, FromUtf8(device.Description()));
        item->setText(ColumnStableName, FromUtf8(device.StableName));
        item->setText(ColumnComPorts, ports.join(QStringLiteral(", ")));
        // What is remembered: the by-id name when there is one, so the port survives re-plugging.
        item->setData(ColumnDevice, Qt::UserRole, FromUtf8(device.PreferredPath()));
        if (item->text(ColumnDevice) == chosen)
            devices_->setCurrentItem(item);
    }
    // The status is written only when nothing was found; otherwise the earlier message stays.
    if (found.empty())
        status_->setText(tr("No serial device found. A USB adapter shows here once it is plugged in."));
    // A lone device is the only possible choice, so Assign is ready without a click.
    if (found.size() == 1)
        devices_->setCurrentItem(devices_->topLevelItem(0));
    // Needed even though selecting an item calls it too: when nothing ends up selected, the Forget
    // button must still follow the mapping.
    UpdateButtons();
}

void SerialDevicesDialog::UpdateButtons() {
    // While a request is on its way the worker may be writing the mapping: nothing here reads it then.
    assign_->setEnabled(!waiting_ && devices_->currentItem() != nullptr);
    // The test of waiting_ has to come first, as it keeps ComPortOrigin from being called during a
    // request. Only a path that comes from the settings can be forgotten, so a port decided by the
    // environment leaves the button off.
    forget_->setEnabled(!waiting_ &&
                        app_.ComPortOrigin(ChosenPort()) == CPelkanTesterApp::ComPortSource::Settings);
    rescan_->setEnabled(!waiting_);
    assignRemote_->setEnabled(!waiting_ && !remote_->text().trimmed().isEmpty());
}

void SerialDevicesDialog::ShowRemoteOfChosenPort() {
    if (waiting_)
        return;
    const std::string path = app_.ComPortPath(ChosenPort());
    // For a port that leads elsewhere the box keeps its text: a URL typed while COM3 was chosen
    // can still be assigned after switching to a COM4 on a local device.
    if (platform::IsRemotePortUrl(path))
        remote_->setText(FromUtf8(path));
}

// Reached by Enter in the box as well as by the button. Enter works while the button is off, so
// waiting_ is tested again here.
void SerialDevicesDialog::RequestRemote() {
    if (waiting_)
        return;
    const QString url = remote_->text().trimmed();
    const std::string path = url.toStdString();
    // Two stages: text that is no remote URL at all gets the fixed hint, and one that is goes to
    // ComPortPathProblem for its details. An empty problem lets the request through.
    std::string problem = platform::IsRemotePortUrl(path) ? app::ComPortPathProblem(path)
                                                          : "expected rfc2217://HOST:PORT[?interval=MS]";
    if (!problem.empty()) {
        // Both values go into one arg() call, so a percent sign followed by a digit in the typed
        // URL is not taken for a placeholder.
        status_->setText(tr("%1 is not a remote port: %2").arg(url, FromUtf8(problem)));
        return;
    }
    Request(url);
}

// The flag is set and the buttons are turned off before the signal goes out, because its receiver
// may queue the command at once.
void SerialDevicesDialog::Request(const QString& path) {
    waiting_ = true;
    UpdateButtons();
    status_->setText(tr("Remembering…"));
    emit RememberRequested(ChosenPort(), path);
}

// The port comes with the outcome instead of from the combo box, which stays enabled during a
// request and may show another one by now.
void SerialDevicesDialog::ShowOutcome(int port, const QString& error, const QString& leadsTo,
                                      const QString& unreachable) {
    // Cleared first, since UpdateButtons, called directly or through Rescan, would otherwise leave
    // the buttons off.
    waiting_ = false;
    if (!error.isEmpty()) {
        status_->setText(error);
        UpdateButtons();
        return;
    }
    // The path is filled in last, so percent signs within it are not replaced by a later arg().
    QString text = tr("COM%1 now leads to %2.").arg(port).arg(leadsTo);
    if (!unreachable.isEmpty())
        text += tr(" It does not answer now (%1); the choice is remembered all the same.").arg(unreachable);
    if (app_.ComPortOrigin(port) == CPelkanTesterApp::ComPortSource::Environment)
        text += tr(" (PELKAN_COM%1 is set for this run and decides it; the choice counts when it is not.)")
                    .arg(port);
    // Rescan comes before the status text because it may write its own "No serial device found",
    // which would hide the outcome on a machine that uses only remote ports.
    Rescan();
    status_->setText(text);
}

QAction* AddSerialDevicesItem(QMenu& menu, MainWindow& window, CPelkanTesterApp& app) {
    QAction* item = menu.addAction(QObject::tr("Serial Devices…"));
    item->setStatusTip(QObject::tr("Serial devices found on this machine; assign one to a COM port"));
    QObject::connect(item, &QAction::triggered, &window, [&window, &app] {
        auto* dialog = new SerialDevicesDialog(app, app.SelectedComPort(), &window);
        // A new dialog is made for each opening and deletes itself on closing. open() returns at
        // once, so nothing here waits for it, and the QPointer below turns null when it goes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(
            dialog, &SerialDevicesDialog::RememberRequested, &window,
            [&window, &app, dialog = QPointer<SerialDevicesDialog>(dialog)](int port, const QString& path) {
                RememberAsCommand(window, app, dialog, port, path.toStdString());
            });
        dialog->open();
    });
    return item;
}

} // namespace ui::qt
