#pragma once
// Single-field data-aware controls: entry, multi-line entry, check box and picture box.
// Each is the standard Qt widget of its kind and binds to a DataSource and a field name.
//
//   DBEdit2 = new ui::DBEdit("DBEdit2", parent);
//   DBEdit2->setDataSource(DataSource5, "Номер_переплета");
//   DBEdit1->setReadOnly(true);

#include "data/dataset.h"
#include "ui/controls.h"
#include "ui/field_link.h"

#include <QByteArray>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

namespace ui {

// What an entry and a multi-line entry share: the field shown as text, typing that starts
// editing, pending input written on leaving or on a post. The control gives how to read and
// show its text.
struct TextInput {
    TextInput(QWidget *control, std::function<QString()> text, std::function<void(const QString &, int)> show,
              std::function<int()> cursor);
    void read();                       // shows the field again; drops pending input
    void typed();                      // the user changed the text
    void flush();                      // pending input into the field; throws data::ValueError when it does not fit
    void left(Qt::FocusReason reason); // the control lost the focus
    bool escape();                     // Esc: drops pending input; false when there was none

    QWidget *control;
    FieldLink *link;
    std::function<QString()> text;
    std::function<void(const QString &, int)> show;
    std::function<int()> cursor;
    bool pending = false;
    bool reading = false;
};

// Entry. Shows the field as text (empty for null). When the user types, a browsing
// dataset goes into edit state; the typed value goes into the field when the user leaves
// the control or when the row is posted. A value that does not convert is refused: on
// leaving, the data layer's message (naming the field) is shown, nothing is stored and the
// control keeps the focus; on a post, the post fails with that message. A text wider than
// the entry shows whole in a tooltip (a screen reader reads the entry's whole text anyway).
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(const QString &objectName, QWidget *parent = nullptr);
    void setDataSource(data::DataSource *source, const QString &field) { input_.link->bind(source, field); }
    data::DataSource *dataSource() const { return input_.link->dataSource(); }
    const QString &fieldName() const { return input_.link->fieldName(); }
    bool hasPendingInput() const { return input_.pending; }
    // Writes pending input into the field now; throws data::ValueError when it does not fit.
    void flush() { input_.flush(); }

protected:
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TextInput input_;
};

// Multi-line entry (memo): the same rules as DBEdit.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(const QString &objectName, QWidget *parent = nullptr);
    void setDataSource(data::DataSource *source, const QString &field) { input_.link->bind(source, field); }
    data::DataSource *dataSource() const { return input_.link->dataSource(); }
    const QString &fieldName() const { return input_.link->fieldName(); }
    bool hasPendingInput() const { return input_.pending; }
    void flush() { input_.flush(); }
    QString text() const { return toPlainText(); }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TextInput input_;
};

// Check box: checked for true, unchecked for false or null; a click by the user puts a
// browsing dataset into edit state and writes true or false at once.
class DBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    DBCheckBox(const QString &objectName, const QString &caption, QWidget *parent = nullptr);
    void setDataSource(data::DataSource *source, const QString &field);
    data::DataSource *dataSource() const { return link_->dataSource(); }
    const QString &fieldName() const { return link_->fieldName(); }
    void setReadOnly(bool on) { readOnly_ = on; }
    bool isReadOnly() const { return readOnly_; }

protected:
    void nextCheckState() override;

private:
    void read();
    FieldLink *link_;
    bool readOnly_ = false;
};

// A picture as a picture box holds it: the bytes of a BMP file (no 8-byte header), or
// nothing. `raw` keeps bytes read from the column that are no bitmap, so that assigning
// or posting them does not lose what is stored.
struct Picture {
    QByteArray bmp;  // BMP file bytes; empty when there is no bitmap
    QByteArray raw;  // column bytes that could not be read as a bitmap (kept as they are)
    QImage image;    // decoded bitmap; null when none
    QString problem; // why `raw` could not be shown (the data layer's message)
    bool isEmpty() const { return bmp.isEmpty() && raw.isEmpty(); }
    bool hasBitmap() const { return !bmp.isEmpty(); }
    // What goes into the column: BMP bytes, the kept raw bytes, or null.
    QVariant columnValue() const;
};

// Picture box. Shows the bitmap of its field stretched to its frame,
// nothing for an empty field, and for bytes that are no bitmap an empty frame: the reason is
// in problem() and its tooltip, and the error display shows it once the running handler has
// finished, when the box is on screen (never a crash).
//  1. It reads its column again whenever the current row changes, the dataset is reopened
//     or the row enters edit or insert state; that drops a change not yet stored.
//  2. loadFromFile and assign mark it changed.
//  3. When the row is posted while it is marked changed, it writes its picture into the
//     column: a bitmap as BMP bytes, an empty box as null. Unmarked, it leaves the column.
// Loading a JPEG or PNG file converts it to a bitmap, so that what is shown is what is stored.
class DBImage : public QLabel {
    Q_OBJECT
public:
    explicit DBImage(const QString &objectName, QWidget *parent = nullptr);
    void setDataSource(data::DataSource *source, const QString &field);
    data::DataSource *dataSource() const { return link_->dataSource(); }
    const QString &fieldName() const { return link_->fieldName(); }

    const Picture &picture() const { return picture_; }
    bool hasPicture() const { return picture_.hasBitmap(); }
    bool changed() const { return changed_; }
    QString problem() const { return picture_.problem; }

    // Takes the other box's picture as its own; marks changed.
    void assign(const DBImage &other);
    void setPicture(const Picture &picture); // marks changed
    void clearPicture();                     // marks changed

    // Reads a picture file; the kind comes from the extension (.bmp, .jpg/.jpeg, .png, ...).
    // Throws data::Error (unknown extension, unreadable file); the box is then unchanged.
    void loadFromFile(const QString &path);
    // Writes the picture shown to `path` exactly (no extension added, a file replaced);
    // no picture: writes nothing. Throws data::Error when the file cannot be written.
    void saveToFile(const QString &path) const;

private:
    void read();
    void flush();
    void display(const Picture &p);
    void reportProblemLater();
    FieldLink *link_;
    Picture picture_;
    bool changed_ = false;
    bool reportPending_ = false;
};

// Decodes column bytes into a Picture (never throws; problem set for no bitmap).
Picture pictureFromColumn(const QVariant &value);

// Makes `box` list `field` of `rows` as they were at open, an entry a row, each read as it
// is looked at; a text typed in a list of texts is looked up in the rows, not in the list.
// Throws data::Error when the dataset has no such field.
void listColumn(ComboBox *box, data::Dataset *rows, const QString &field);

} // namespace ui
