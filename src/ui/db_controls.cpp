#include "ui/db_controls.h"

#include "data/pictures.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace ui {

namespace {

// Leaving an entry for another control of the program validates it; a window losing the
// activation (a message box, another program) or a popup does not. Neither does a click on
// a button: the button's own action reads the row (a post refuses the value with the same
// message), so the user is not told twice.
bool validatesOnLeave(Qt::FocusReason reason) {
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    return !(reason == Qt::MouseFocusReason && qobject_cast<QAbstractButton *>(QApplication::focusWidget()));
}

// The focus goes back to `w` once the move that took it away is finished.
void keepFocus(QWidget *w) {
    QPointer<QWidget> p(w);
    QTimer::singleShot(0, w, [p] {
        if (p && p->isVisible())
            p->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace

// ---------------------------------------------------------------- TextInput

TextInput::TextInput(QWidget *control, std::function<QString()> text, std::function<void(const QString &, int)> show,
                     std::function<int()> cursor)
    : control(control), link(new FieldLink(control)), text(std::move(text)), show(std::move(show)),
      cursor(std::move(cursor)) {
    link->onRead = [this] { read(); };
    link->onFlush = [this] { flush(); };
}

void TextInput::read() {
    reading = true;
    pending = false;
    show(link->hasField() ? link->field().asString() : QString(), 0);
    reading = false;
}

void TextInput::typed() {
    if (reading)
        return;
    if (!link->hasField()) {
        read(); // nothing to type into
        return;
    }
    if (!link->editing()) {
        const QString typedText = text();
        const int at = cursor();
        if (!guarded([this] { link->autoEdit(); })) {
            read();
            return;
        }
        reading = true;
        show(typedText, at); // edit() showed the field again
        reading = false;
    }
    pending = true;
}

void TextInput::flush() {
    if (!pending)
        return;
    if (!link->hasField() || !link->editing()) {
        pending = false;
        return;
    }
    link->field().setAsString(text()); // throws ValueError naming the field
    pending = false;
}

void TextInput::left(Qt::FocusReason reason) {
    if (!pending || !validatesOnLeave(reason))
        return;
    if (!guarded([this] { flush(); }))
        keepFocus(control);
}

bool TextInput::escape() {
    if (!pending)
        return false;
    read(); // drops what was typed
    return true;
}

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(const QString &objectName, QWidget *parent)
    : QLineEdit(parent), input_(
                             this, [this] { return QLineEdit::text(); },
                             [this](const QString &t, int at) {
                                 setText(t);
                                 setCursorPosition(at);
                             },
                             [this] { return cursorPosition(); }) {
    setObjectName(objectName);
    connect(this, &QLineEdit::textEdited, this, [this] { input_.typed(); });
}

bool DBEdit::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty())
        return showWholeText(this, static_cast<QHelpEvent *>(event), displayText());
    return QLineEdit::event(event);
}

void DBEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    input_.left(event->reason());
}

void DBEdit::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && input_.escape())
        return;
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- DBMemo

DBMemo::DBMemo(const QString &objectName, QWidget *parent)
    : QPlainTextEdit(parent), input_(
                                  this, [this] { return toPlainText(); },
                                  [this](const QString &t, int at) {
                                      setPlainText(t);
                                      QTextCursor c = textCursor();
                                      c.setPosition(std::min(at, int(t.size())));
                                      setTextCursor(c);
                                  },
                                  [this] { return textCursor().position(); }) {
    setObjectName(objectName);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { input_.typed(); });
}

void DBMemo::focusOutEvent(QFocusEvent *event) {
    QPlainTextEdit::focusOutEvent(event);
    input_.left(event->reason());
}

void DBMemo::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && input_.escape())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- DBCheckBox

DBCheckBox::DBCheckBox(const QString &objectName, const QString &caption, QWidget *parent)
    : QCheckBox(caption, parent), link_(new FieldLink(this)) {
    setObjectName(objectName);
    link_->onRead = [this] { read(); };
}

void DBCheckBox::setDataSource(data::DataSource *source, const QString &field) { link_->bind(source, field); }

void DBCheckBox::read() { setChecked(link_->hasField() && link_->field().asBoolean()); }

void DBCheckBox::nextCheckState() {
    if (readOnly_ || !link_->hasField())
        return;
    const bool on = !isChecked();
    guarded([&] {
        link_->autoEdit();
        link_->field().setValue(on);
    });
    read(); // shows what the field holds now, also when the write was refused
}

// ---------------------------------------------------------------- pictures

QVariant Picture::columnValue() const {
    if (!bmp.isEmpty())
        return bmp;
    if (!raw.isEmpty())
        return raw;
    return {};
}

Picture pictureFromColumn(const QVariant &value) {
    Picture p;
    const QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty())
        return p;
    try {
        p.bmp = data::pictures::bitmapBytes(bytes);
        p.image = data::pictures::decode(p.bmp);
    } catch (const data::Error &e) {
        p = Picture{};
        p.raw = bytes;
        p.problem = e.message();
    }
    return p;
}

// ---------------------------------------------------------------- DBImage

DBImage::DBImage(const QString &objectName, QWidget *parent) : QLabel(parent), link_(new FieldLink(this)) {
    setObjectName(objectName);
    setScaledContents(true); // stretched to the frame
    setFrameShape(QFrame::StyledPanel);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    link_->onRead = [this] { read(); };
    link_->onFlush = [this] { flush(); };
}

void DBImage::setDataSource(data::DataSource *source, const QString &field) { link_->bind(source, field); }

void DBImage::read() {
    picture_ = link_->hasField() ? pictureFromColumn(link_->field().value()) : Picture{};
    changed_ = false;
    display(picture_);
    if (!picture_.problem.isEmpty())
        reportProblemLater();
}

// Told after the running handler, so a loop over rows is not interrupted, and once for all
// the rows a handler passed over; a box that is not on screen (a hidden copy) tells nothing.
void DBImage::reportProblemLater() {
    if (reportPending_)
        return;
    reportPending_ = true;
    QTimer::singleShot(0, this, [this] {
        reportPending_ = false;
        if (isVisible() && !picture_.problem.isEmpty())
            Dialogs::instance().error(picture_.problem);
    });
}

void DBImage::flush() {
    if (!changed_ || !link_->hasField() || !link_->editing())
        return;
    link_->field().setValue(picture_.columnValue());
}

void DBImage::display(const Picture &p) {
    if (p.hasBitmap())
        setPixmap(QPixmap::fromImage(p.image));
    else
        clear();
    setToolTip(p.problem);
}

void DBImage::assign(const DBImage &other) { setPicture(other.picture_); }

void DBImage::setPicture(const Picture &picture) {
    picture_ = picture;
    changed_ = true;
    display(picture_);
}

void DBImage::clearPicture() { setPicture(Picture{}); }

void DBImage::loadFromFile(const QString &path) {
    Picture p;
    p.bmp = data::pictures::readFile(path); // throws; the box keeps its picture then
    p.image = data::pictures::decode(p.bmp);
    setPicture(p);
}

void DBImage::saveToFile(const QString &path) const {
    if (!picture_.hasBitmap())
        return;
    data::pictures::writeFile(path, picture_.bmp);
}

void listColumn(ComboBox *box, data::Dataset *rows, const QString &field) {
    const int column = rows->fieldIndex(field);
    if (column < 0)
        throw data::Error("Поле «" + field + "» не найдено в наборе данных " + rows->objectName() + ".");
    const schema::Type type = rows->field(column).type();
    const QPointer<data::Dataset> ds = rows; // the box may outlive it as its window is destroyed
    std::function<int(const QString &)> find;
    // A text is stored as it is shown; other values are not, and are looked for in the list.
    if (type == schema::Type::Text || type == schema::Type::Memo)
        find = [ds, field](const QString &text) { return ds ? ds->indexOf(field, text) : -1; };
    box->setItemSource(
        rows->recordCount(), [ds, column](int row) { return ds ? ds->cellText(row, column) : QString(); },
        [ds, field] { return ds ? ds->columnTexts(field) : QStringList(); }, std::move(find));
}

} // namespace ui
