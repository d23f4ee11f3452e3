#pragma once
// The catalogue as the reader's and the librarian's windows browse it: the grid of
// publications, eighteen read-only details with their captions, the annotation, the cover
// and a navigator that only moves. The details come from two queries: the catalogue
// (ADOQuery6, view Запрос4_Издания) and the creators (ADOQuery7, view Запрос5_Создатели),
// one row per publication each. The creators follow the catalogue's current publication
// by its Код_издания whatever moves it; when no creators row matches (a publication added
// since the creators were read), their fields stay empty rather than show another one's.
//
// Both windows give their parts the same designer names, except for what BrowserLook holds.
//
//   Browser = new browse::CatalogueBrowser(connection, look, page, column, this);
//   ADOQuery6 = Browser->ADOQuery6;  DBGrid6 = Browser->DBGrid6;  ...
//   Browser->reload();  // both queries on their first publication

#include "data/connection.h"
#include "data/dataset.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QList>
#include <QVBoxLayout>

#include <functional>

namespace browse {

struct GridColumnLook {
    QString field;
    QString title; // empty: the field's name
    int width;     // -1: the grid's default
};

// What differs between the windows that show the browser.
struct BrowserLook {
    QList<GridColumnLook> columns;                 // of the catalogue grid
    int firstEdit;                                 // the details are DBEdit<firstEdit> onwards
    std::function<QString(int index)> captionName; // objectName of the index-th caption
    int fieldWidth;                                // least width of a detail entry; 0: as laid out
    bool stockInRed;                               // "Количество в наличии" in larger red type
    QString annotationName;                        // the "Аннотация" group
    int annotationWidth;                           // 0: takes the width left over
    QString coverName;
    int coverWidth;
    QFrame::Shape coverFrame;
};

class CatalogueBrowser : public QObject {
    Q_OBJECT
public:
    // Builds the browser's controls into `column` of `page`, in their order: grid, details
    // with annotation and cover, the navigator's bar. Queries and controls are children of
    // `owner` and `page`.
    CatalogueBrowser(data::Connection &connection, const BrowserLook &look, QWidget *page, QVBoxLayout *column,
                     QObject *owner);

    data::Query *ADOQuery6; // the catalogue
    data::Query *ADOQuery7; // the creators
    data::DataSource *DataSource6;
    data::DataSource *DataSource7;
    ui::DBGrid *DBGrid6;
    QList<ui::DBEdit *> Details; // in the order of the captions; the last is the count in stock
    ui::DBMemo *DBMemo1;         // annotation
    ui::DBImage *Cover;
    ui::DBNavigator *DBNavigator1;
    QVBoxLayout *UnderDetails; // room under the details for a window's own controls
    QHBoxLayout *NavigatorBar; // the navigator; a window may add controls after it

    // Reopens the catalogue, then the creators, each on its first row.
    void reload();
    // Puts the creators on the catalogue's current publication; false when none matches
    // (no current publication, or no creators row for it): their fields are empty then.
    bool follow();

signals:
    // The creators have followed the catalogue (or found nothing to follow).
    void followed();
};

} // namespace browse
