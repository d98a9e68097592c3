// "Serial Devices…" on the offscreen platform: the dialog over a fake sysfs and /dev, the COM menu and the
// debugging list after an assignment, and an adapter (a pseudo-terminal behind a /dev/serial/by-id link)
// assigned once and reached by the next start of the window with no environment variable.
#include "SerialDevicesWindow.h"
#include "app/PelkanTesterApp.h"
#include "app/SerialMenu.h"
#include "platform/posix/SysfsSerialDevices.h"
#include "support/FakeSerialTree.h"
#include "support/ScriptedSerial.h"
#include "support/SimProcess.h"
#include "ui/Commands.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/qt/DialogView.h"
#include "ui/qt/LogListModel.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/SerialDevicesDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace testing_support;
using ui::qt::MainWindow;
using ui::qt::SerialDevicesDialog;
using UsbAdapter = FakeSerialTree::UsbAdapter;

// Runs the Serial Devices dialog over a fake device tree and checks that a choice made there
// agrees with the device list, the COM menu, the debugging list and com-ports.conf. Two tests use
// a scripted serial port, which records events and so can show that a device was not opened. The
// third uses the default system with the simulator behind a fake adapter, and builds the window
// twice over one configuration folder to show that the assignment lasts. Assignments finish after
// the click, so their results are awaited.
class SerialDevicesQtTest : public QObject {
    Q_OBJECT

    static SerialDevicesDialog* OpenDialog(MainWindow& window) { return OpenSerialDevices(window); }

  private slots:
    void itemFollowsTraceFrames() {
        FakeSerialTree tree;
        platform::VirtualClock clock;
        ScriptedSerial serial{clock};
        Start start(ScriptedSystem(clock, serial), tree, tree.Root() + "/config");
        QMenu* extra = nullptr;
        // The menu is found by its visible title, because the test is about where the item stands
        // in the menu and not only whether it exists.
        for (QAction* top : start.window.menuBar()->actions()) {
            if (top->menu() && top->text() == QStringLiteral("Extra Features"))
                extra = top->menu();
        }
        QVERIFY(extra);
        const QList<QAction*> items = extra->actions();
        const auto trace =
            std::find(items.begin(), items.end(), start.window.MenuAction(MainWindow::CmdTraceFrames));
        // Checks that the trace item was found and that it is not the last one, before the item
        // after it is read.
        QVERIFY(trace != items.end() && trace + 1 != items.end());
        QCOMPARE((*(trace + 1))->text(), QStringLiteral("Serial Devices…"));
        // The text alone could belong to a different action; this ties the item to the command
        // that opens the dialog.
        QCOMPARE(*(trace + 1), start.window.MenuAction(MainWindow::CmdSerialDevices));
    }

    void dialogListsDevicesAndAssignsOneToTheChosenPort() {
        FakeSerialTree tree;
        const std::string ftdi = tree.AddUsbAdapter(FakeSerialTree::Ftdi());
        // This adapter has no stable name, so the path returned for it is compared with the device
        // column, while the FTDI one's is compared with the stable name column.
        const std::string acm = tree.AddUsbAdapter(UsbAdapter("ttyACM0").Ids(0x2341, 0x0043).CdcAcm());
        const std::string config = tree.Root() + "/config";
        platform::VirtualClock clock;
        ScriptedSerial serial{clock};
        Start start(ScriptedSystem(clock, serial), tree, config);

        SerialDevicesDialog* dialog = OpenDialog(start.window);
        QVERIFY(dialog);
        QTreeWidget* list = dialog->DeviceList();
        QCOMPARE(list->topLevelItemCount(), 2);
        // The rows do not follow the order of adding: ttyACM0 was added second and is listed
        // first. The later checks rely on the FTDI adapter being row 1.
        QTreeWidgetItem* first = list->topLevelItem(0);
        QCOMPARE(first->text(SerialDevicesDialog::ColumnDevice), QString::fromStdString(acm));
        QCOMPARE(first->text(SerialDevicesDialog::ColumnDescription),
                 QStringLiteral("USB serial device, USB 2341:0043, cdc_acm"));
        QCOMPARE(first->text(SerialDevicesDialog::ColumnStableName), QString());
        QTreeWidgetItem* second = list->topLevelItem(1);
        QCOMPARE(second->text(SerialDevicesDialog::ColumnStableName), QString::fromStdString(ftdi));
        QCOMPARE(second->text(SerialDevicesDialog::ColumnComPorts), QString());
        QCOMPARE(dialog->PortChoice()->currentText(), QStringLiteral("COM1")); // the selected port
        QVERIFY2(!dialog->AssignButton()->isEnabled(), "nothing chosen yet");
        QVERIFY2(!dialog->ForgetButton()->isEnabled(), "COM1 is at its default");

        // Index 2 is COM3. COM1 is the selected port, so this choice lets the test show that
        // assigning another port opens nothing.
        dialog->PortChoice()->setCurrentIndex(2);
        list->setCurrentItem(second);
        QVERIFY(dialog->AssignButton()->isEnabled());
        QTest::mouseClick(dialog->AssignButton(), Qt::LeftButton);
        const QString stable = QString::fromStdString(ftdi);
        QTRY_COMPARE(dialog->Status()->text(), QStringLiteral("COM3 now leads to %1.").arg(stable));
        // The row is fetched again instead of being read through the earlier pointer, so the check
        // holds even if the refresh has replaced the items.
        QCOMPARE(list->topLevelItem(1)->text(SerialDevicesDialog::ColumnComPorts), QStringLiteral("COM3"));
        QVERIFY(dialog->ForgetButton()->isEnabled());
        QCOMPARE(list->currentItem(), list->topLevelItem(1)); // the choice stays, looked at afresh
        QVERIFY(dialog->AssignButton()->isEnabled());
        QCOMPARE(start.window.MenuAction(app::ComPortCommands[2])->text(),
                 QStringLiteral("COM3\t%1").arg(stable));
        // The file stores the stable name and not the ttyUSB-style device path, so the entry still
        // fits if the adapter gets another device number.
        QVERIFY(ReadFile(config + "/pelkan-tester/com-ports.conf").find("\nCOM3=" + ftdi + "\n") !=
                std::string::npos);
        QTRY_VERIFY(Logged(start.window, "COM3 now leads to " + ftdi));
        // COM3 is not the selected port: nothing was opened for it.
        for (const SerialEvent& event : serial.Events)
            QVERIFY(event.path != ftdi);

        // Forgetting puts COM3 back to its default, /dev/ttyS2; the device number is one below the
        // COM number, as with COM1 and /dev/ttyS0. The menu, the list and the button must all
        // follow.
        QTest::mouseClick(dialog->ForgetButton(), Qt::LeftButton);
        QTRY_COMPARE(dialog->Status()->text(), QStringLiteral("COM3 now leads to /dev/ttyS2."));
        QCOMPARE(start.window.MenuAction(app::ComPortCommands[2])->text(),
                 QStringLiteral("COM3\t/dev/ttyS2"));
        QCOMPARE(list->topLevelItem(1)->text(SerialDevicesDialog::ColumnComPorts), QString());
        QVERIFY(!dialog->ForgetButton()->isEnabled());
        dialog->close();
    }

    // Two windows are created in turn over the same device tree and configuration folder. The
    // first lives in an inner block, so it is gone before the second opens the port, and the
    // folder is what carries the choice across.
    void adapterAssignedOnceIsReachedOnTheNextStart() {
        SimProcess sim({"--rs232"});
        QVERIFY(sim.Ready());
        FakeSerialTree tree;
        // The adapter's link leads to the simulator's pseudo-terminal, so opening the stable name
        // reaches a tester that really answers.
        const std::string stable = tree.AddUsbAdapter(FakeSerialTree::Ftdi().LinkedTo(sim.ComPath()));
        const std::string config = tree.Root() + "/config";
        auto gmResult = [](Start& start) {
            return qobject_cast<QLabel*>(start.window.MainView()->Control(ui::IdGmResult))->text();
        };
        auto runGm = [](Start& start) {
            qobject_cast<QPushButton*>(start.window.MainView()->Control(ui::IdGm))->click();
        };
        {
            Start first(platform::DefaultSystem(), tree, config);
            SerialDevicesDialog* dialog = OpenDialog(first.window);
            QVERIFY(dialog);
            QCOMPARE(dialog->DeviceList()->topLevelItemCount(), 1);
            QCOMPARE(dialog->PortChoice()->currentText(), QStringLiteral("COM1"));
            // Nothing is selected in the list beforehand: with a single adapter present, the
            // dialog must already have it chosen for the click to work.
            QTest::mouseClick(dialog->AssignButton(), Qt::LeftButton);
            // Only the start of the message is compared here; the exact target is checked through
            // the menu of the second window.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->Status()->text().startsWith(QStringLiteral("COM1 now leads to")),
                                     10000);
            dialog->close();
            QTRY_VERIFY_WITH_TIMEOUT(!first.window.Busy(), 10000);
            // COM1 is the selected port: it was opened again and reaches the adapter at once.
            runGm(first);
            QTRY_COMPARE_WITH_TIMEOUT(gmResult(first), QStringLiteral("Pass"), 10000);
        }
        Start next(platform::DefaultSystem(), tree, config);
        QCOMPARE(next.window.MenuAction(app::ComPortCommands[0])->text(),
                 QStringLiteral("COM1\t%1").arg(QString::fromStdString(stable)));
        // The menu text is known from the configuration straight away, but opening the port takes
        // longer, so the log is read only once the window is idle.
        QTRY_VERIFY_WITH_TIMEOUT(!next.window.Busy(), 10000);
        // A port that could not be opened would leave this line in the log, so each line is
        // checked before the test command is sent.
        for (const std::string& line : LogLines(next.window))
            QVERIFY2(line != "INVALID_HANDLE_VALUE", "COM1 opened at start-up");
        // The second window has its own result label, so Pass here cannot be left over from the
        // first run.
        runGm(next);
        QTRY_COMPARE_WITH_TIMEOUT(gmResult(next), QStringLiteral("Pass"), 10000);
    }
};

QTEST_MAIN(SerialDevicesQtTest)
#include "SerialDevicesQtTest.moc"
