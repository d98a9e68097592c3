/*
 * Turns a dialog template into live Qt widgets placed in pixels, and routes traffic both ways by
 * control number. The constructor makes one child per control, wires its Qt signals to signals of
 * the view that carry the number, and files the widget in the maps and the input list that later
 * calls use. Button and label captions are shrunk to fit when built and again when SetControlText
 * changes them. A list's context menu leads through SaveLog to WriteLog, which copies the list
 * model's lines into a file.
 */
#include "ui/qt/DialogView.h"

#include "ui/qt/LogListModel.h"
#include "ui/qt/LogView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <string_view>

namespace ui::qt {
namespace {

// A group box drawn as dialogs draw one: an etched frame whose top edge runs through the middle of the title.
// Qt's own group box puts the title above the frame, which pushes nested frames apart.
class GroupFrame final : public QWidget {
  public:
    GroupFrame(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}
    void SetTitle(const QString& title) {
        title_ = title;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFontMetrics metrics(font());
        // The frame stops two pixels short because drawRect paints one pixel beyond the
        // rectangle's width and the light copy sits one further. In a widget 100 wide, the dark
        // lines cover x 0 to 98 and the light ones 1 to 99, the last pixel column.
        QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(frame);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.translated(1, 1));
        if (title_.isEmpty())
            return;
        // Painted over the frame after it is drawn, so the background interrupts the top edge
        // behind the title. An empty title returns earlier and leaves the edge whole.
        QRect text(6, 0, metrics.horizontalAdvance(title_) + 4, metrics.height());
        painter.fillRect(text, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter, title_);
    }

  private:
    QString title_;
};

// Reads the widget's current size, so its geometry has to be set first. Button texts are measured
// without their & marks, which are not drawn.
bool TextFits(const QFont& font, const QWidget* widget, const QString& text) {
    QFontMetrics metrics(font);
    if (qobject_cast<const QPushButton*>(widget)) {
        QString shown = text;
        shown.remove(QLatin1Char('&'));
        return metrics.horizontalAdvance(shown) + 6 <= widget->width();
    }
    if (qobject_cast<const QCheckBox*>(widget)) // one line beside its box
        return metrics.horizontalAdvance(text) + 20 <= widget->width();
    // The height of 10000 leaves the wrapped text room to grow, so the result tells how tall it
    // really is. The width is checked too, since a single word wider than the label cannot be
    // wrapped.
    QRect needed = metrics.boundingRect(QRect(0, 0, widget->width(), 10000), Qt::TextWordWrap, text);
    return needed.width() <= widget->width() && needed.height() <= widget->height();
}

// The faces available here run a little wider than the ones the templates were drawn for: rather than cut a
// caption off, draw it a pixel or two smaller.
void FitText(QWidget* widget, const QFont& base, const QString& text) {
    // Starts from the base font each time, not from the widget's present one, so a shorter text
    // gets its full size back. An 8 point dialog font is (8 * 96 + 36) / 72 = 11 pixels, so the
    // sizes tried are 11, 10 and 9; 8 is taken whether the text fits or not.
    QFont font = base;
    while (font.pixelSize() > 8 && !TextFits(font, widget, text))
        font.setPixelSize(font.pixelSize() - 1);
    widget->setFont(font);
}

} // namespace

// The template is kept by reference for ControlName and Template, so it has to outlive the view.
DialogView::DialogView(const ui::DialogTemplate& dialog, const DialogMetrics& metrics, QWidget* parent)
    : QWidget(parent), template_(dialog) {
    // Set before the children are made: they inherit it, and font() is the base from which FitText
    // shrinks.
    setFont(DialogFont(dialog.fontName, dialog.pointSize));
    std::vector<QWidget*> groups;
    for (const auto& c : dialog.controls) {
        QWidget* widget = nullptr;
        const QString text = QString::fromStdString(c.text);
        switch (c.kind) {
        case ui::ControlKind::PushButton: {
            auto* button = new QPushButton(text, this);
            // Enter presses the button that has the focus, as Space does; none is the default button.
            button->setAutoDefault(true);
            button->setDefault(false);
            int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] { emit Clicked(id); });
            inputs_.push_back(button);
            widget = button;
            break;
        }
        case ui::ControlKind::StaticText: {
            auto* label = new QLabel(text, this);
            label->setWordWrap(true);
            // Without this, QLabel guesses the format, and a text that looks like markup would be
            // rendered as rich text.
            label->setTextFormat(Qt::PlainText);
            Qt::Alignment align = Qt::AlignTop;
            if (c.style & ui::StyleVCenter)
                align = Qt::AlignVCenter;
            align |= (c.style & ui::StyleCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
            label->setAlignment(align);
            // Lets clicks through to whatever lies beneath the label.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            widget = label;
            break;
        }
        case ui::ControlKind::EditBox: {
            auto* edit = new QLineEdit(text, this);
            edit->setFrame((c.style & ui::StyleBorder) != 0);
            int id = c.id;
            connect(edit, &QLineEdit::textEdited, this,
                    [this, id](const QString& typed) { emit Typed(id, typed); });
            connect(edit, &QLineEdit::returnPressed, this, [this, id] { emit Entered(id); });
            inputs_.push_back(edit);
            widget = edit;
            break;
        }
        case ui::ControlKind::ListBox: {
            // Lines are drawn straight from the model: a list view would lay out every row on each insert.
            auto* view = new LogView(this);
            view->setVerticalScrollBarPolicy((c.style & ui::StyleVScroll) ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAsNeeded);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            view->setFrameShape((c.style & ui::StyleBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
            AddListContextMenu(view, c.id);
            connect(view, &LogView::RowActivated, this,
                    [this, id = c.id](int row) { emit Activated(id, row); });
            // Controls numbered -1 are left out of both maps, as they would overwrite one another
            // under one key; they cannot be looked up later. For other numbers that repeat, the
            // last control wins.
            if (c.id != -1)
                lists_[c.id] = view->Model();
            widget = view;
            break;
        }
        case ui::ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, this);
            int id = c.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool ticked) { emit Toggled(id, ticked); });
            inputs_.push_back(box);
            widget = box;
            break;
        }
        case ui::ControlKind::GroupBox:
            widget = new GroupFrame(text, this);
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            groups.push_back(widget);
            break;
        }
        // Each case above has to set widget, which is used here unchecked. The geometry comes
        // before FitText, which measures against it.
        widget->setGeometry(metrics.Rect(c.x, c.y, c.width, c.height));
        if (c.kind == ui::ControlKind::StaticText || c.kind == ui::ControlKind::PushButton ||
            c.kind == ui::ControlKind::CheckBox)
            FitText(widget, font(), text);
        if (c.id != -1)
            controls_[c.id] = widget;
    }
    // Frames lie under the controls they enclose, whatever their place in the template.
    for (QWidget* group : groups)
        group->lower();
    setFixedSize(metrics.X(dialog.width), metrics.Y(dialog.height));
}

QWidget* DialogView::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

LogListModel* DialogView::ListModel(int id) const {
    auto it = lists_.find(id);
    return it == lists_.end() ? nullptr : it->second;
}

// The cast passes null through, so an unknown number and a control that is not a list both give
// null.
LogView* DialogView::ListView(int id) const {
    return qobject_cast<LogView*>(Control(id));
}

void DialogView::SetControlText(int id, const QString& text) {
    QWidget* widget = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Holds back the signals setText would raise, so a change by the program reaches no
        // listener as an edit.
        QSignalBlocker blocker(edit);
        edit->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
        FitText(button, font(), text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
        // Labels and buttons are fitted anew, since the new text may need a smaller font or allow
        // a larger one. GroupFrame has no Q_OBJECT, which is why the branch below uses
        // dynamic_cast.
        FitText(label, font(), text);
    } else if (auto* group = dynamic_cast<GroupFrame*>(widget)) {
        group->SetTitle(text);
    }
}

void DialogView::SetChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(Control(id))) {
        // Without the blocker, setChecked would raise toggled and the view would emit Toggled as
        // if the operator had clicked.
        QSignalBlocker blocker(box);
        box->setChecked(checked);
    }
}

// Covers what the constructor put in inputs_: buttons, edit boxes and check boxes.
void DialogView::SetInputEnabled(bool enabled) {
    for (QWidget* input : inputs_)
        input->setEnabled(enabled);
}

QString DialogView::ControlName(int id) const {
    for (const auto& c : template_.controls) {
        if (c.id == id) {
            QString name = QString::fromStdString(c.text);
            // A button's live text is preferred, since SetControlText may have replaced the one in
            // the template. "&Start" comes back as "Start"; a number the template lacks comes back
            // as its digits.
            if (auto* button = qobject_cast<QPushButton*>(Control(id)))
                name = button->text();
            return name.remove(QLatin1Char('&'));
        }
    }
    return QString::number(id);
}

void DialogView::AddListContextMenu(LogView* view, int id) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view is the connection's context, so the lambda is disconnected when the view goes.
    connect(view, &QWidget::customContextMenuRequested, view, [this, view, id](const QPoint& at) {
        LogListModel* model = view->Model();
        QMenu menu(view);
        QAction* copy = menu.addAction(tr("Copy"));
        QAction* save = menu.addAction(tr("Save Log…"));
        // Without a selection, Copy takes the line under the pointer.
        const int under = view->RowAt(at);
        copy->setEnabled(view->HasSelection() || under >= 0);
        save->setEnabled(model->Count() > 0);
        // The position is in viewport coordinates, hence the mapping from the viewport. exec runs
        // its own event loop, so lines can be appended or cleared while the menu is open; that is
        // why the row is checked against Count again below. Dismissing the menu returns null and
        // matches neither action.
        QAction* chosen = menu.exec(view->viewport()->mapToGlobal(at));
        if (chosen == copy) {
            if (view->HasSelection())
                view->CopySelection();
            else if (under >= 0 && under < model->Count())
                QApplication::clipboard()->setText(QString::fromStdString(model->Line(under)));
        } else if (chosen == save) {
            SaveLog(id);
        }
    });
}

// Opening truncates an existing file, so a failure later on leaves a partial log in its place.
bool DialogView::WriteLog(int id, const QString& path, QString& error) const {
    LogListModel* model = ListModel(id);
    QFile file(path);
    if (!model || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    // The stored UTF-8 bytes go out as they are, without a detour through QString. The results of
    // the single writes are not looked at; the check after the loop catches their errors.
    for (int row = 0; row < model->Count(); ++row) {
        std::string_view line = model->LineView(row);
        file.write(line.data(), static_cast<qint64>(line.size()));
        file.write("\n", 1);
    }
    // Calling an empty std::function throws, so the hook is tested first. It writes to the same
    // file, so its write errors are caught by the check below as well.
    if (AppendToSavedLog)
        AppendToSavedLog(file);
    // A full disk shows only here; a log cut short without a word would pass for the whole.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

void DialogView::SaveLog(int id) {
    QString path = QFileDialog::getSaveFileName(this, tr("Save Log"), QStringLiteral("pelkan-tester.log"),
                                                tr("Text files (*.log *.txt);;All files (*)"));
    // An empty path means the operator cancelled the dialog.
    if (path.isEmpty())
        return;
    QString error;
    // Both arguments go into one arg call, so a %2 inside the path is not taken for the place of
    // the error text.
    if (!WriteLog(id, path, error))
        QMessageBox::warning(this, tr("Save Log"), tr("Cannot write %1: %2").arg(path, error));
}

} // namespace ui::qt
