/*
 * Stores log lines back to back in large text chunks and serves them as views into that storage.
 * The three append calls announce the new rows, copy each line in through Store, then close the
 * insertion, so attached views hear of one change per call. LineView finds a row's chunk and cuts
 * the line out by its neighbouring end offsets; data converts it to QString on request.
 */
#include "ui/qt/LogListModel.h"

#include <algorithm>
#include <cstring>

namespace ui::qt {
namespace {

// Big enough that allocations are few (one per some thousands of typical lines), small enough that the
// last, partly filled chunk wastes little.
constexpr std::size_t ChunkBytes = 64 * 1024;

} // namespace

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
    // The last row is inclusive: with 10 rows stored, three lines become rows 10 to 12.
    beginInsertRows(QModelIndex(), count_, count_ + static_cast<int>(lines.size()) - 1);
    for (const auto& line : lines)
        Store(line);
    endInsertRows();
}

void LogListModel::AppendLine(std::string_view line) {
    beginInsertRows(QModelIndex(), count_, count_);
    Store(line);
    endInsertRows();
}

void LogListModel::AppendPacked(std::string_view text, std::span<const std::uint32_t> ends) {
    if (ends.empty())
        return;
    beginInsertRows(QModelIndex(), count_, count_ + static_cast<int>(ends.size()) - 1);
    // Ends must not descend. Ends 3, 3, 8 give bytes 0 to 2, an empty line, then bytes 3 to 7.
    std::uint32_t start = 0;
    for (std::uint32_t end : ends) {
        Store(text.substr(start, end - start));
        start = end;
    }
    endInsertRows();
}

void LogListModel::Clear() {
    beginResetModel();
    chunks_.clear();
    count_ = 0;
    endResetModel();
}

void LogListModel::Store(std::string_view line) {
    // A line is never split: if it does not fit, the rest of the chunk stays unused. A line longer
    // than ChunkBytes gets a chunk of exactly its own size.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < line.size()) {
        if (!chunks_.empty())
            chunks_.back().ends.shrink_to_fit(); // full: its offsets take no more room than they need
        Chunk chunk;
        chunk.capacity = std::max(ChunkBytes, line.size());
        chunk.text = std::make_unique_for_overwrite<char[]>(chunk.capacity);
        chunk.firstRow = count_;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    std::memcpy(chunk.text.get() + chunk.used, line.data(), line.size());
    chunk.used += line.size();
    chunk.ends.push_back(static_cast<std::uint32_t>(chunk.used));
    ++count_;
}

// The row must lie in 0 to Count() - 1; nothing is checked here. With chunks starting at rows 0,
// 500 and 900, row 600 is found in the second at index 100. The view returned points into the
// chunk, so Clear ends it.
std::string_view LogListModel::LineView(int row) const {
    // The rows on screen are mostly the newest, in the last chunk.
    auto in = std::prev(chunks_.end());
    if (row < in->firstRow)
        in = std::prev(std::upper_bound(chunks_.begin(), in, row,
                                        [](int r, const Chunk& chunk) { return r < chunk.firstRow; }));
    const Chunk& chunk = *in;
    const auto index = static_cast<std::size_t>(row - chunk.firstRow);
    const std::uint32_t start = index == 0 ? 0 : chunk.ends[index - 1];
    return {chunk.text.get() + start, chunk.ends[index] - start};
}

} // namespace ui::qt
