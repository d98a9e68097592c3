// A remote port in "Serial Devices…" on the offscreen platform: a URL the host's --map-port would refuse is
// refused with the same words and nothing is remembered; a good one is remembered like a device and the
// port then works through the window, against the simulator behind Debian's ser2net.
#include "SerialDevicesWindow.h"
#include "app/SerialMenu.h"
#include "support/Ser2NetProcess.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

using namespace testing_support;
using ui::qt::MainWindow;
using ui::qt::SerialDevicesDialog;

// Enters remote port URLs in the Serial Devices dialog and follows them to its status line, the
// COM menu, com-ports.conf and the port itself. The tests cover three outcomes: a URL refused on
// the spot, one remembered although nothing answers, and one that carries a real test to the
// simulator through ser2net. A refusal is read straight after the click, while an accepted URL is
// reported later and has to be awaited. The first two tests start from ScriptedStart; the last
// uses the default system.
class RemotePortDialogQtTest : public QObject {
    Q_OBJECT

  private slots:
    void aUrlIsJudgedAsTheHostJudgesIt() {
        ScriptedStart scripted;
        Start& start = scripted.start;
        SerialDevicesDialog* dialog = OpenSerialDevices(start.window);
        QVERIFY(dialog);
        QVERIFY2(!dialog->AssignRemoteButton()->isEnabled(), "nothing typed yet");
        struct Case {
            const char* Url;
            const char* Why;
        };
        // Each row breaks one rule: no scheme, no port, an empty host, a port one above 65535, an
        // interval one above 10000, and a setting other than interval. The two numeric rows sit
        // just outside the accepted range, so a limit moved by one would show up here.
        const Case cases[] = {
            {"bench7:4001", "expected rfc2217://HOST:PORT[?interval=MS]"},
            {"rfc2217://bench7", "no port: expected rfc2217://HOST:PORT"},
            {"rfc2217://:4001", "no host: expected rfc2217://HOST:PORT"},
            {"rfc2217://bench7:65536", "the port must be a number from 1 to 65535"},
            {"rfc2217://bench7:4001?interval=10001",
             "interval must be a number of milliseconds from 1 to 10000"},
            {"rfc2217://bench7:4001?speed=9600", "unknown setting speed=9600: only interval=MS is known"},
        };
        for (const Case& c : cases) {
            // setText replaces the previous URL, so each case is judged alone on the same open
            // dialog.
            dialog->RemoteUrl()->setText(QString::fromUtf8(c.Url));
            QTest::mouseClick(dialog->AssignRemoteButton(), Qt::LeftButton);
            QCOMPARE(dialog->Status()->text(),
                     QStringLiteral("%1 is not a remote port: %2").arg(c.Url, c.Why));
            QVERIFY2(dialog->AssignRemoteButton()->isEnabled(), c.Url); // no request went out
        }
        QVERIFY(!start.window.Busy());
        // The file must not exist at all after six refusals, which also rules out an empty one
        // being written.
        QVERIFY(!std::filesystem::exists(scripted.Config() + "/pelkan-tester/com-ports.conf"));
        // ComPortPath() counts from 1, so 1 means COM1. The port list in the dialog and
        // ComPortCommands count from 0.
        QCOMPARE(start.app.ComPortPath(1), std::string("/dev/ttyS0"));
        dialog->close();
    }

    // Another port than the selected one is not opened; a remote one is asked whether it answers, and the
    // answer goes with the outcome.
    void aServerThatDoesNotAnswerIsRememberedWithANote() {
        ScriptedStart scripted;
        Start& start = scripted.start;
        SerialDevicesDialog* dialog = OpenSerialDevices(start.window);
        QVERIFY(dialog);
        // The test starts no server on this number, so the connection is refused, which is the
        // reason the status text must quote.
        const std::string port = std::to_string(Ser2NetProcess::FreePort());
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(QString::fromStdString(port));
        // Index 4 is COM5, which is not the selected port, so the dialog has to ask the server
        // itself instead of relying on the port being opened.
        dialog->PortChoice()->setCurrentIndex(4);
        dialog->RemoteUrl()->setText(url);
        QTest::mouseClick(dialog->AssignRemoteButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            dialog->Status()->text(),
            QStringLiteral("COM5 now leads to %1. It does not answer now (cannot connect to "
                           "127.0.0.1:%2: Connection refused); the choice is remembered "
                           "all the same.")
                .arg(url, QString::fromStdString(port)),
            10000);
        // The newlines on both sides make this match a whole line, so neither a longer value nor a
        // longer key can pass. They also mean that the entry is not the first line of the file.
        QVERIFY(ReadFile(scripted.Config() + "/pelkan-tester/com-ports.conf")
                    .find("\nCOM5=" + url.toStdString() + "\n") != std::string::npos);
        dialog->close();
    }

    void aRemotePortMappedInTheDialogWorksThroughTheWindow() {
        // Comes before anything is started, so a machine without ser2net skips the test with no
        // process or window to take down.
        if (!Ser2NetProcess::Available())
            QSKIP("ser2net is not installed (apt-get install ser2net): the remote port is not tested");
        SimProcess sim({"--rs232"});
        QVERIFY(sim.Ready());
        // The server passes on the simulator's port. It and the simulator are declared before the
        // window, so they are still running when the window is destroyed.
        Ser2NetProcess server(sim.ComPath());
        QVERIFY(server.Start());
        // 100 lies within the 1 to 10000 milliseconds that the dialog accepts for the interval.
        const std::string url = server.Url("?interval=100");
        FakeSerialTree tree;
        const std::string config = tree.Root() + "/config";
        Start start(platform::DefaultSystem(), tree, config);
        // Start-up has to finish first, so that choosing COM3 does not overlap work still in
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(!start.window.Busy(), 10000);
        start.window.MenuAction(app::ComPortCommands[2])->trigger(); // COM3, at its default for now
        QTRY_VERIFY_WITH_TIMEOUT(!start.window.Busy(), 10000);

        SerialDevicesDialog* dialog = OpenSerialDevices(start.window);
        QVERIFY(dialog);
        QCOMPARE(dialog->PortChoice()->currentText(), QStringLiteral("COM3"));
        // COM3 still leads to a device path at this point, so there is no URL to show.
        QCOMPARE(dialog->RemoteUrl()->text(), QString());
        // Typed key by key into the empty field, where the other tests set the text; this takes
        // the route an operator would.
        QTest::keyClicks(dialog->RemoteUrl(), QString::fromStdString(url));
        QTest::mouseClick(dialog->AssignRemoteButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->Status()->text(),
                                  QStringLiteral("COM3 now leads to %1.").arg(QString::fromStdString(url)),
                                  10000);
        QVERIFY(dialog->ForgetButton()->isEnabled());
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(!start.window.Busy(), 10000);
        QVERIFY(Logged(start.window, "COM3 now leads to " + url));
        // A menu item's text is the port name, a tab and the target; Qt shows what follows the tab
        // in the shortcut column.
        QCOMPARE(start.window.MenuAction(app::ComPortCommands[2])->text(),
                 QStringLiteral("COM3\t%1").arg(QString::fromStdString(url)));
        QVERIFY(ReadFile(config + "/pelkan-tester/com-ports.conf").find("\nCOM3=" + url + "\n") !=
                std::string::npos);

        // COM3 is the selected port: it was opened again, through the server.
        qobject_cast<QPushButton*>(start.window.MainView()->Control(ui::IdGm))->click();
        // Pass needs a reply from the simulator, so it shows that requests and answers travel
        // through the server in both directions.
        QTRY_COMPARE_WITH_TIMEOUT(
            qobject_cast<QLabel*>(start.window.MainView()->Control(ui::IdGmResult))->text(),
            QStringLiteral("Pass"), 10000);

        // The dialog shows the remote port of the chosen COM port the next time.
        SerialDevicesDialog* again = OpenSerialDevices(start.window);
        QVERIFY(again);
        QCOMPARE(again->RemoteUrl()->text(), QString::fromStdString(url));
        again->close();
    }
};

QTEST_MAIN(RemotePortDialogQtTest)
#include "RemotePortDialogQtTest.moc"
