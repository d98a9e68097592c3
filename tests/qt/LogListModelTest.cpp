// The lines of a list as the window keeps them: packed in chunks, read back exactly, whatever their length.
#include "ui/qt/LogListModel.h"

#include <QSignalSpy>
#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

class LogListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void linesComeBackExactlyAcrossChunks() {
        // Far more text than one chunk holds, with lines empty, ordinary, wider than a chunk and multi-byte.
        std::vector<std::string> lines;
        for (int k = 0; k < 30000; ++k) {
            switch (k % 1000) {
            case 0:
                lines.emplace_back();
                break;
            case 1:
                lines.push_back(std::string(200 * 1024, static_cast<char>('a' + k % 26)));
                break;
            case 2:
                lines.push_back("Ä " + std::to_string(k) + " — µs");
                break;
            default:
                lines.push_back("Running Test# " + std::to_string(k));
            }
        }
        ui::qt::LogListModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const std::string_view earliest = [&] {
            model.AppendLine(lines[0]);
            model.AppendLine(lines[1]);
            return model.LineView(1);
        }();
        model.AppendLines(std::vector<std::string>(lines.begin() + 2, lines.begin() + 20000));
        // The rest packed back to back, as the window's bridge hands them over.
        std::string packed;
        std::vector<std::uint32_t> ends;
        for (std::size_t k = 20000; k < lines.size(); ++k) {
            packed += lines[k];
            ends.push_back(static_cast<std::uint32_t>(packed.size()));
        }
        model.AppendPacked(packed, ends);

        QCOMPARE(inserted.count(), 4);
        QCOMPARE(inserted.at(3).at(1).toInt(), 20000);
        QCOMPARE(inserted.at(3).at(2).toInt(), 29999);
        QCOMPARE(model.Count(), 30000);
        QCOMPARE(model.rowCount(), 30000);
        for (int k = 0; k < model.Count(); ++k) {
            if (model.LineView(k) != lines[static_cast<std::size_t>(k)])
                QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(k)));
        }
        // What was read before the appends is still there: stored text never moves.
        QCOMPARE(earliest, std::string_view(lines[1]));
        QCOMPARE(model.data(model.index(1002), Qt::DisplayRole).toString(), QStringLiteral("Ä 1002 — µs"));
    }
};

QTEST_GUILESS_MAIN(LogListModelTest)
#include "LogListModelTest.moc"
