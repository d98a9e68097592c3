#include "ui/qt/LogListModel.h"

namespace qtview {

LogListModel::LogListModel(QObject* parent) : QAbstractListModel(parent) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    std::string_view line = LineView(index.row());
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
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

std::string_view LogListModel::LineView(int row) const {
    auto r = static_cast<std::size_t>(row);
    return std::string_view(text_).substr(starts_[r], starts_[r + 1] - starts_[r]);
}

} // namespace qtview
