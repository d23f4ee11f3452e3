/*
 * Ties a control to one field of a data source. Binding subscribes to the source's signals: row,
 * state and dataset changes, and a change of the bound column, run onReset and then onRead, while
 * a request to update the record runs onFlush. The dataset is looked up through source_ on each
 * call, so a destroyed source counts as no dataset.
 */
#include "ui/field_link.h"

namespace ui {

FieldLink::FieldLink(QObject *owner) : QObject(owner) {}

void FieldLink::bind(data::DataSource *source, const QString &field) {
    // Without this, a former source would go on triggering reads and flushes after a rebind.
    for (const auto &l : links_)
        disconnect(l);
    links_.clear();
    source_ = source;
    field_ = field;
    if (source) {
        links_ << connect(source, &data::DataSource::rowChanged, this, &FieldLink::read);
        links_ << connect(source, &data::DataSource::stateChanged, this, &FieldLink::read);
        links_ << connect(source, &data::DataSource::dataSetChanged, this, &FieldLink::read);
        links_ << connect(source, &data::DataSource::fieldChanged, this, [this](int column) {
            data::Dataset *ds = dataSet();
            if (ds && ds->fieldIndex(field_) == column)
                read();
        });
        // Not guarded: a value that does not fit must stop the post that asked for it.
        links_ << connect(source, &data::DataSource::updateRecordRequested, this, [this] {
            if (onFlush)
                onFlush();
        });
    }
    // Runs for a null source too, so the control can drop what it showed before.
    read();
}

data::Dataset *FieldLink::dataSet() const { return source_ ? source_->dataSet() : nullptr; }

bool FieldLink::hasField() const {
    data::Dataset *ds = dataSet();
    return ds && ds->active() && ds->currentIndex() >= 0 && ds->fieldIndex(field_) >= 0;
}

data::Field FieldLink::field() const {
    data::Dataset *ds = dataSet();
    if (!ds)
        throw data::Error("Поле «" + field_ + "» не связано с набором данных.");
    // A closed dataset skips this check and goes on to fieldByName.
    if (ds->active() && ds->currentIndex() < 0)
        throw data::Error("В наборе данных " + ds->objectName() + " нет текущей записи.");
    return ds->fieldByName(field_);
}

bool FieldLink::editing() const {
    data::Dataset *ds = dataSet();
    return ds && (ds->state() == data::State::Edit || ds->state() == data::State::Insert);
}

void FieldLink::autoEdit() {
    data::Dataset *ds = dataSet();
    if (!ds)
        throw data::Error("Поле «" + field_ + "» не связано с набором данных.");
    // In other states, Edit and Insert among them, this does nothing, so repeated calls are
    // harmless.
    if (ds->state() == data::State::Browse)
        ds->edit();
}

void FieldLink::read() {
    if (onReset)
        onReset();
    if (onRead)
        onRead();
}

} // namespace ui
