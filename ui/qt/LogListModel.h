// Lines of a list box: append-only, kept as UTF-8 in chunks of many lines each (one allocation per chunk, one
// 4-byte end offset per line), and converted to QString only for the rows on screen. A million lines cost
// little more than their text, and no append ever moves what is stored. A LogView draws them; as a list model
// any item view can show them too. GUI thread only.
#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::qt {

class LogListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit LogListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // One insertion per call: the view scrolls and repaints once per batch, not once per line.
    void AppendLines(const std::vector<std::string>& lines);
    void AppendLine(std::string_view line);
    // Lines packed back to back in text, line k ending at ends[k].
    void AppendPacked(std::string_view text, std::span<const std::uint32_t> ends);
    // Drops every line (a list the program fills afresh, as the history is): views see a model reset.
    void Clear();

    std::string Line(int row) const { return std::string(LineView(row)); }
    // Valid as long as the model: stored text never moves.
    std::string_view LineView(int row) const;
    int Count() const { return count_; }

  private:
    struct Chunk {
        std::unique_ptr<char[]> text;
        std::size_t capacity = 0;
        std::size_t used = 0;
        int firstRow = 0;
        std::vector<std::uint32_t> ends; //!< where each of its lines ends in text
    };
    void Store(std::string_view line);

    std::vector<Chunk> chunks_;
    int count_ = 0;
};

} // namespace ui::qt
