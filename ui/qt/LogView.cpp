/*
 * Draws the lines of its own LogListModel and handles scrolling, selection, keyboard and tooltips
 * for them. The vertical scroll bar counts rows and the horizontal one pixels; painting, hit
 * testing and scrolling all start from those two values and the fixed row height. Model signals
 * drive LinesAppended and LinesCleared, which keep the ranges and the widest line up to date.
 * Mouse and keyboard gestures set an anchor and a base selection, then ExtendTo computes the new
 * selection from them. MeasureFont has to run before anything that divides by the row height.
 */
#include "ui/qt/LogView.h"

#include "ui/qt/LogListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

namespace ui::qt {
namespace {

using RowRange = LogView::RowRange;

// Ranges stay sorted, disjoint and apart by at least one row, so one range stands for any run of lines.
std::vector<RowRange> WithRange(const std::vector<RowRange>& selection, RowRange added) {
    // Adding 5-7 to 2-4 and 8-9 gives 2-9: ranges that overlap or touch the added one are
    // swallowed into it, and it is placed before the first range clearly beyond it, or at the end.
    // The sums are done in 64 bits so that a last row near the int limit cannot overflow.
    std::vector<RowRange> result;
    result.reserve(selection.size() + 1);
    bool placed = false;
    for (const RowRange& range : selection) {
        if (static_cast<qint64>(range.last) + 1 < added.first) {
            result.push_back(range);
        } else if (range.first > static_cast<qint64>(added.last) + 1) {
            if (!placed)
                result.push_back(added);
            placed = true;
            result.push_back(range);
        } else {
            added.first = std::min(added.first, range.first);
            added.last = std::max(added.last, range.last);
        }
    }
    if (!placed)
        result.push_back(added);
    return result;
}

// Taking 4-5 out of 2-9 leaves 2-3 and 6-9. Only one range can be split in two this way, which is
// why one extra place is reserved.
std::vector<RowRange> WithoutRange(const std::vector<RowRange>& selection, RowRange removed) {
    std::vector<RowRange> result;
    result.reserve(selection.size() + 1);
    for (const RowRange& range : selection) {
        if (range.last < removed.first || range.first > removed.last) {
            result.push_back(range);
            continue;
        }
        if (range.first < removed.first)
            result.push_back({range.first, removed.first - 1});
        if (range.last > removed.last)
            result.push_back({removed.last + 1, range.last});
    }
    return result;
}

RowRange Between(int a, int b) {
    return {std::min(a, b), std::max(a, b)};
}

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent), model_(new LogListModel(this)) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // One step is one row, as the bar's value is the number of the top row.
    verticalScrollBar()->setSingleStep(1);
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { LinesAppended(first, last); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { LinesCleared(); });
    // Gives the row height that UpdateScrollBars divides by.
    MeasureFont();
    UpdateScrollBars();
}

int LogView::TopRow() const {
    return verticalScrollBar()->value();
}

// Gives -1 above the viewport and below the last line. With row 100 on top and rows 14 pixels
// high, y = 30 is row 102.
int LogView::RowAt(const QPoint& viewportPos) const {
    if (viewportPos.y() < 0)
        return -1;
    qint64 row = static_cast<qint64>(TopRow()) + viewportPos.y() / rowHeight_;
    return row < model_->Count() ? static_cast<int>(row) : -1;
}

QRect LogView::RowRect(int row) const {
    qint64 y = (static_cast<qint64>(row) - TopRow()) * rowHeight_;
    // A row far from the top one could have a y beyond int; clamped to 2^28 either way, it still
    // lies off screen and leaves room for further rectangle arithmetic.
    y = std::clamp<qint64>(y, -(1 << 28), 1 << 28);
    return {0, static_cast<int>(y), viewport()->width(), rowHeight_};
}

// Scrolls no further than needed. With 20 rows shown from row 10, going to row 30 makes 11 the top
// row, so row 30 becomes the last one shown; rows 10 to 29 cause no scrolling.
void LogView::ScrollToRow(int row) {
    int top = TopRow();
    int shown = FullRowsShown();
    if (row < top)
        verticalScrollBar()->setValue(row);
    else if (row >= top + shown)
        verticalScrollBar()->setValue(row - shown + 1);
}

void LogView::ScrollToBottom() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Finds the first range that starts after the row. As ranges are sorted and disjoint, only the one
// before it can hold the row.
bool LogView::IsSelected(int row) const {
    auto after = std::upper_bound(selection_.begin(), selection_.end(), row,
                                  [](int r, const RowRange& range) { return r < range.first; });
    return after != selection_.begin() && std::prev(after)->last >= row;
}

void LogView::SelectAll() {
    if (model_->Count() > 0)
        SetSelection({{0, model_->Count() - 1}});
}

void LogView::ClearSelection() {
    SetSelection({});
}

QString LogView::SelectedText() const {
    QStringList lines;
    for (const RowRange& range : selection_) {
        for (int row = range.first; row <= range.last; ++row)
            lines << LineText(row);
    }
    return lines.join(QLatin1Char('\n'));
}

void LogView::CopySelection() const {
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void LogView::LinesAppended(int first, int last) {
    // Only the longest new line is measured: measuring each would cost a million text layouts for a
    // million-line batch. Rows that turn out wider when drawn widen the range then.
    for (int row = first; row <= last; ++row) {
        std::size_t bytes = model_->LineView(row).size();
        if (bytes > longestBytes_) {
            longestBytes_ = bytes;
            longestRow_ = row;
        }
    }
    // True only when this batch brought a new longest line; otherwise the width known so far
    // stands.
    if (longestRow_ >= first)
        widest_ = std::max(widest_, LineWidth(longestRow_));
    // The range has to grow first, or the maximum that ScrollToBottom goes to would not yet count
    // the new lines. RowRect below then works from the new top row.
    UpdateScrollBars();
    ScrollToBottom();
    // Scrolling moved the older rows' pixels; the new rows may sit where the empty strip below the last row
    // was, so they are drawn afresh.
    QRect fresh = RowRect(first).united(RowRect(last)).intersected(viewport()->rect());
    if (!fresh.isEmpty())
        viewport()->update(fresh);
}

// The row numbers kept here mean nothing once the model is empty. Ending the drag keeps a still
// held mouse button from extending a selection over the lines that come next.
void LogView::LinesCleared() {
    longestBytes_ = 0;
    longestRow_ = -1;
    widest_ = 0;
    current_ = anchor_ = -1;
    selection_.clear();
    gestureBase_.clear();
    dragging_ = false;
    UpdateScrollBars();
    viewport()->update();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0)
        emit RowActivated(row);
}

void LogView::MeasureFont() {
    QFontMetrics metrics(font());
    // At least 1, because the row height is a divisor throughout.
    rowHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    margin_ = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Only the line with the most bytes is measured again in the new font; painting widens the
    // range if another proves wider.
    widest_ = longestRow_ >= 0 ? LineWidth(longestRow_) : 0;
    horizontalScrollBar()->setSingleStep(std::max(1, metrics.averageCharWidth() * 2));
}

void LogView::UpdateScrollBars() {
    int shown = FullRowsShown();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(shown);
    // The maximum is the top row that puts the last line at the bottom: 1000 lines with 40 shown
    // give 960. A list that fits gives 0, which leaves nothing to scroll.
    vertical->setRange(0, std::max(0, model_->Count() - shown));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, widest_ + 2 * margin_ - viewport()->width()));
}

int LogView::FullRowsShown() const {
    // A viewport lower than one row still counts as one, so page steps and ScrollToRow keep
    // working.
    return std::max(1, viewport()->height() / rowHeight_);
}

int LogView::LineWidth(int row) const {
    return QFontMetrics(font()).horizontalAdvance(LineText(row));
}

QString LogView::LineText(int row) const {
    std::string_view line = model_->LineView(row);
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

void LogView::SetSelection(std::vector<RowRange> selection) {
    // A drag within one row yields the same selection again and again; this spares the repaint.
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    viewport()->update();
}

// Computes from gestureBase_, the selection when the gesture began, not from the current one, so
// rows are given back when the pointer returns. Anchored at 5, dragging to 9 and back to 7 leaves
// 5-7.
void LogView::ExtendTo(int row) {
    if (anchor_ < 0)
        anchor_ = row;
    RowRange range = Between(anchor_, row);
    SetSelection(gestureAdds_ ? WithRange(gestureBase_, range) : WithoutRange(gestureBase_, range));
}

// The list must not be empty, since clamp needs its upper bound at or above the lower. Callers may
// pass a row out of range: Up on row 0 asks for -1 and stays on 0.
void LogView::MoveCurrent(int row, Qt::KeyboardModifiers modifiers) {
    row = std::clamp(row, 0, model_->Count() - 1);
    bool shift = modifiers & Qt::ShiftModifier;
    bool control = modifiers & Qt::ControlModifier;
    if (shift) {
        // Without an anchor, the range starts at the row with the focus frame, so Shift+Down from
        // row 4 selects 4-5.
        if (anchor_ < 0)
            anchor_ = current_ >= 0 ? current_ : row;
        // Shift alone replaces the selection with the new range; with Ctrl, the range is added to
        // it.
        gestureBase_ = control ? selection_ : std::vector<RowRange>{};
        gestureAdds_ = true;
        ExtendTo(row);
    } else if (!control) {
        anchor_ = row;
        SetSelection({{row, row}});
    }
    // Ctrl alone moves the focus frame and leaves the selection as it is, for Ctrl+Space.
    current_ = row;
    ScrollToRow(row);
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int top = TopRow();
    const int count = model_->Count();
    // Only rows touching the area to be painted are drawn. With rows 14 pixels high and 100 on
    // top, an area from y 28 to 41 needs row 102 alone. For an empty list, last is -1 and the loop
    // does not run.
    const int first = top + std::max(0, area.top()) / rowHeight_;
    const int last = std::min<qint64>(count - 1, static_cast<qint64>(top) + area.bottom() / rowHeight_);
    const int x = margin_ - horizontalScrollBar()->value();
    const int baseline = ascent_ + (rowHeight_ - QFontMetrics(font()).height()) / 2;
    int widestDrawn = 0;
    for (int row = first; row <= last; ++row) {
        QRect rect = RowRect(row);
        QString text = LineText(row);
        if (IsSelected(row)) {
            painter.fillRect(rect, palette().brush(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(palette().color(QPalette::Text));
        }
        painter.drawText(x, rect.top() + baseline, text);
        // The line was just converted for drawing, so its true width costs little here and
        // corrects the guess made from byte counts.
        widestDrawn = std::max(widestDrawn, painter.fontMetrics().horizontalAdvance(text));
        if (row == current_ && hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rect;
            option.backgroundColor = palette().color(IsSelected(row) ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
    if (widestDrawn > widest_) {
        // Changing a range can show a scroll bar and resize the viewport: not from inside a paint.
        widest_ = widestDrawn;
        // With this object as context, the call is dropped if the view is destroyed before it
        // runs.
        QTimer::singleShot(0, this, [this] { UpdateScrollBars(); });
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Must be read before the ranges change. With 100 lines and 20 shown, the bottom is 80; if the
    // view shrinks to 10 rows, the bottom becomes 90, and a value of 80 would no longer look like
    // it.
    bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    UpdateScrollBars();
    if (atBottom)
        ScrollToBottom();
}

// dy comes in rows, as the vertical bar counts them, and dx in pixels. Going from top row 10 to 11
// gives dy = -1, which moves the pixels up by one row height. A jump of a screenful or more leaves
// nothing to reuse.
void LogView::scrollContentsBy(int dx, int dy) {
    // Moving the pixels leaves only the rows scrolled in to be drawn: one row per appended line.
    if (std::abs(dy) < FullRowsShown() && std::abs(dx) < viewport()->width())
        viewport()->scroll(dx, dy * rowHeight_);
    else
        viewport()->update();
}

void LogView::mousePressEvent(QMouseEvent* event) {
    int row = RowAt(event->position().toPoint());
    Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->button() == Qt::RightButton) {
        // The menu acts on what was selected when the click hit a selected line, else on the line clicked.
        if (row >= 0 && !IsSelected(row)) {
            anchor_ = current_ = row;
            SetSelection({{row, row}});
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A click below the last line clears the selection, unless Shift or Ctrl shows that the
    // operator is building one.
    if (row < 0) {
        if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
            ClearSelection();
        return;
    }
    bool shift = modifiers & Qt::ShiftModifier;
    bool control = modifiers & Qt::ControlModifier;
    gestureBase_ = control ? selection_ : std::vector<RowRange>{};
    // Ctrl on a line already selected starts a gesture that removes: dragging on from row 5 to row
    // 8 takes 5-8 out of the selection. The other cases add.
    gestureAdds_ = !(control && !shift && IsSelected(row));
    // Shift keeps the earlier anchor, so the range runs from there to this row.
    if (!shift || anchor_ < 0)
        anchor_ = row;
    current_ = row;
    dragging_ = true;
    ExtendTo(row);
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton) || model_->Count() == 0)
        return;
    int y = event->position().toPoint().y();
    // RowAt would give -1 outside the lines, but a drag has to go on there. Above the viewport the
    // row before the top one is taken, so the view scrolls up one row per move; below it, the
    // division gives a row past those shown, and ScrollToRow follows.
    int row = TopRow() + (y < 0 ? -1 : y / rowHeight_);
    row = std::clamp(row, 0, model_->Count() - 1);
    current_ = row;
    ExtendTo(row);
    ScrollToRow(row);
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void LogView::keyPressEvent(QKeyEvent* event) {
    const int count = model_->Count();
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // One row less than is shown, so a line of the old page stays in sight: 20 rows shown move by
    // 19.
    const int page = std::max(1, FullRowsShown() - 1);
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        // With no current row, Up begins at the last line and Down at the first. Targets may fall
        // outside the list; MoveCurrent clamps them.
        target = current_ < 0 ? count - 1 : current_ - 1;
        break;
    case Qt::Key_Down:
        target = current_ < 0 ? 0 : current_ + 1;
        break;
    case Qt::Key_PageUp:
        target = current_ < 0 ? TopRow() : current_ - page;
        break;
    case Qt::Key_PageDown:
        target = current_ < 0 ? TopRow() + page : current_ + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    case Qt::Key_Space:
        if (current_ >= 0) {
            // Ctrl+Space toggles the current row and leaves the others alone; Space by itself
            // selects only that row. Either way it becomes the anchor for a later Shift range.
            if (modifiers & Qt::ControlModifier) {
                RowRange row{current_, current_};
                SetSelection(IsSelected(current_) ? WithoutRange(selection_, row)
                                                  : WithRange(selection_, row));
            } else {
                SetSelection({{current_, current_}});
            }
            anchor_ = current_;
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Left
                                                 ? QAbstractSlider::SliderSingleStepSub
                                                 : QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        // Enter and the rest belong to the window.
        event->ignore();
        return;
    }
    // MoveCurrent cannot clamp into an empty list.
    if (count > 0)
        MoveCurrent(target, modifiers);
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font changes the row height, and with it how many rows fit, so the ranges are
        // computed after measuring.
        MeasureFont();
        UpdateScrollBars();
        viewport()->update();
    }
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame is painted only while the view has the focus, so gaining or losing it needs
    // a repaint.
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool LogView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A line cut off at either side shows whole under the pointer.
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = RowAt(help->pos());
        // Where the text starts in the viewport. With a margin of 3 and a scroll of 10 it is -7,
        // so the left end is cut off.
        const int left = margin_ - horizontalScrollBar()->value();
        if (row >= 0 && (left < 0 || left + LineWidth(row) > viewport()->width()))
            QToolTip::showText(help->globalPos(), LineText(row), viewport(), RowRect(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace ui::qt
