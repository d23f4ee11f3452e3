#pragma once
// FieldLink: what every single-field data-aware control shares. It follows a DataSource
// and one field name, tells its control when to show the field again, and asks it for
// pending input when the dataset wants the row as the user sees it (before a post).

#include "data/dataset.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace ui {

class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject *owner);

    void bind(data::DataSource *source, const QString &field);
    data::DataSource *dataSource() const { return source_; }
    const QString &fieldName() const { return field_; }
    data::Dataset *dataSet() const;

    // True when the dataset is open, has a current row and knows the field.
    bool hasField() const;
    data::Field field() const; // throws data::Error when !hasField()
    bool editing() const;      // dataset in edit or insert state

    // Puts a browsing dataset into edit state (AutoEdit). Throws what the dataset throws.
    void autoEdit();

    // Called by the link: show the field again (row moved, reopened, state or field changed).
    std::function<void()> onRead;
    // Called by the link before a post: write pending input into the field (may throw to
    // stop the post; the data layer's message names the column).
    std::function<void()> onFlush;
    // Called when the row or the state changed (before onRead); lets a control drop marks.
    std::function<void()> onReset;

private:
    void read();
    QPointer<data::DataSource> source_;
    QString field_;
    QList<QMetaObject::Connection> links_;
};

} // namespace ui
