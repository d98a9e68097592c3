// Lines of a list box: append-only, stored as one block of UTF-8 with line offsets so a million lines cost
// little more than their text, and converted to QString only for the rows on screen. A LogView draws them; as
// a list model any item view can show them too. GUI thread only.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <string_view>
#include <vector>

namespace qtview {

class LogListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit LogListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // One insertion for the whole batch: the view scrolls and repaints once per batch, not once per line.
    void AppendLines(const std::vector<std::string>& lines);
    void AppendLine(const std::string& line) { AppendLines({line}); }

    std::string Line(int row) const { return std::string(LineView(row)); }
    // Valid until the next append.
    std::string_view LineView(int row) const;
    int Count() const { return static_cast<int>(starts_.size()) - 1; }

  private:
    std::string text_;
    std::vector<std::size_t> starts_{0}; //!< line k is text_[starts_[k], starts_[k+1])
};

} // namespace qtview
