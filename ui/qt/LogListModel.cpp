#include "ui/qt/LogListModel.h"

namespace qtview {

LogListModel::LogListModel(QObject* parent) : QAbstractListModel(parent) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    auto row = static_cast<std::size_t>(index.row());
    return QString::fromUtf8(text_.data() + starts_[row],
                             static_cast<qsizetype>(starts_[row + 1] - starts_[row]));
}

void LogListModel::AppendLines(const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    int first = Count();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
    for (const auto& line : lines) {
        text_ += line;
        starts_.push_back(text_.size());
    }
    endInsertRows();
}

std::string LogListModel::Line(int row) const {
    auto r = static_cast<std::size_t>(row);
    return text_.substr(starts_[r], starts_[r + 1] - starts_[r]);
}

} // namespace qtview
