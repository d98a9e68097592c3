// The hand-over from the worker to the GUI thread. Each piece of work reads what the worker wrote, in plain
// memory, before it posted: under ThreadSanitizer this passes only if the hand-over itself orders the two
// threads where the detector can see it.
#include "ui/qt/GuiQueue.h"
#include "ui/CommandWorker.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <thread>
#include <vector>

class GuiQueueTest : public QObject {
    Q_OBJECT

  private slots:
    void workRunsOnTheGuiThreadInOrderAndSeesWhatWasWrittenBeforeThePost() {
        constexpr int Count = 5000;
        ui::qt::GuiQueue queue;
        std::vector<int> written(Count); // plain ints, on purpose
        std::vector<int> seen;
        bool allOnGui = true;
        QThread* gui = QThread::currentThread();
        std::thread worker([&] {
            for (int k = 0; k < Count; ++k) {
                written[static_cast<std::size_t>(k)] = 7 * k + 1;
                queue.Post([&, k] {
                    seen.push_back(written[static_cast<std::size_t>(k)]);
                    allOnGui = allOnGui && QThread::currentThread() == gui;
                });
                // Now and then the GUI drains before the next post, now and then posts pile up.
                if (k % 500 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t(Count), 20000);
        worker.join();
        QVERIFY(allOnGui);
        for (int k = 0; k < Count; ++k)
            QCOMPARE(seen[static_cast<std::size_t>(k)], 7 * k + 1);
    }

    void whatACommandWroteIsSeenWhenItHasFinished() {
        constexpr int Commands = 50;
        ui::qt::GuiQueue gui;
        // Each command fills its own slot on the worker; its slot is read here when it has finished, while
        // the worker may already fill the next.
        std::vector<std::vector<int>> filled(Commands);
        std::vector<int> finished;
        auto onFinished = [&](const QString& name, std::chrono::milliseconds) {
            const int k = name.toInt();
            finished.push_back(k);
            QCOMPARE(filled[static_cast<std::size_t>(k)], (std::vector<int>{k, k + 1, k + 2}));
        };
        // The windows' worker, its reports handed over as the Qt window hands them.
        ui::CommandWorker<QString> runner(
            [&gui](std::function<void()> report) { gui.Post(std::move(report)); }, {{}, onFinished, {}});
        for (int k = 0; k < Commands; ++k) {
            runner.Post(QString::number(k), [&filled, k] {
                std::vector<int>& slot = filled[static_cast<std::size_t>(k)];
                for (int j = 0; j < 3; ++j)
                    slot.push_back(k + j);
            });
        }
        QTRY_VERIFY(!runner.Busy());
        QCOMPARE(finished.size(), std::size_t(Commands));
        for (int k = 0; k < Commands; ++k)
            QCOMPARE(finished[static_cast<std::size_t>(k)], k);
    }
};

QTEST_GUILESS_MAIN(GuiQueueTest)
#include "GuiQueueTest.moc"
