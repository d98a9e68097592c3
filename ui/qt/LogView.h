// A list box for long logs: draws the rows on screen straight from its LogListModel, one fixed row height
// from the font, a vertical scroll bar that counts lines. Nothing is laid out per row, so a line appended to
// a million costs what one appended to ten does. The newest line is scrolled into sight on every append and
// the program never selects; the operator selects as in any extended-selection list (click, Shift-click,
// Ctrl-click, drag, arrows, Page Up/Down, Home/End, Ctrl+A) and Ctrl+C copies the selected lines. GUI thread
// only.
#pragma once

#include <QAbstractScrollArea>

#include <string_view>
#include <vector>

namespace ui::qt {

class LogListModel;

class LogView final : public QAbstractScrollArea {
    Q_OBJECT

  public:
    struct RowRange {
        int first = 0;
        int last = 0; //!< inclusive
        bool operator==(const RowRange&) const = default;
    };

    explicit LogView(QWidget* parent = nullptr);

    LogListModel* Model() const { return model_; } //!< owned by the view

  signals:
    // A double-click on a line: the operator opens it.
    void RowActivated(int row);

  public:
    int RowHeight() const { return rowHeight_; }
    int TopRow() const;
    // The row under a point of the viewport, or -1 when none is there.
    int RowAt(const QPoint& viewportPos) const;
    // Where a row is drawn, in viewport coordinates; outside the viewport when it is scrolled away.
    QRect RowRect(int row) const;
    void ScrollToRow(int row);
    void ScrollToBottom();

    // The row the keyboard moves from (drawn with a focus frame), or -1.
    int CurrentRow() const { return current_; }
    // Sorted, disjoint, never adjacent: a selection of every line is one range whatever the count.
    const std::vector<RowRange>& Selection() const { return selection_; }
    bool HasSelection() const { return !selection_.empty(); }
    bool IsSelected(int row) const;
    void SelectAll();
    void ClearSelection();
    // The selected lines in order, one per line of the text.
    QString SelectedText() const;
    void CopySelection() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void LinesAppended(int first, int last);
    void LinesCleared();
    void MeasureFont();
    void UpdateScrollBars();
    int FullRowsShown() const;
    int LineWidth(int row) const;
    void SetSelection(std::vector<RowRange> selection);
    // Selects from the anchor to row on top of the gesture's base, as a drag or Shift extends.
    void ExtendTo(int row);
    void MoveCurrent(int row, Qt::KeyboardModifiers modifiers);
    QString LineText(int row) const;

    LogListModel* model_;
    int rowHeight_ = 1;
    int ascent_ = 0;
    int margin_ = 0;      //!< left of the text, as item views leave it
    int widest_ = 0;      //!< widest line seen, in pixels
    int longestRow_ = -1; //!< the row with the most bytes, measured again when the font changes
    std::size_t longestBytes_ = 0;
    int current_ = -1;
    int anchor_ = -1;
    std::vector<RowRange> selection_;
    std::vector<RowRange> gestureBase_; //!< the selection a Ctrl gesture started from
    bool gestureAdds_ = true;           //!< whether the gesture selects or clears its range
    bool dragging_ = false;
};

} // namespace ui::qt
