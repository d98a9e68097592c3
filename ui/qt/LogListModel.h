// Lines of a list box for a QListView: append-only, stored as one block of UTF-8 with line offsets so a
// million lines cost little more than their text, and converted to QString only for the rows on screen. GUI
// thread only.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace qtview {

class LogListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit LogListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // One insertion for the whole batch keeps the view's work per batch, not per line.
    void AppendLines(const std::vector<std::string>& lines);
    void AppendLine(const std::string& line) { AppendLines({line}); }

    std::string Line(int row) const;
    int Count() const { return static_cast<int>(starts_.size()) - 1; }

  private:
    std::string text_;
    std::vector<std::size_t> starts_{0}; //!< line k is text_[starts_[k], starts_[k+1])
};

} // namespace qtview
