/*
 * Builds the catalogue page from a table of details and a window's BrowserLook, then keeps two
 * queries in step. The constructor creates queries, data sources and controls but opens nothing;
 * reload() has to run before there are rows to show. After that, a row change in DataSource6 calls
 * follow(), which looks up the matching creators row and attaches or detaches DataSource7. Each
 * pass ends with followed(), where a window can update what depends on the current publication.
 */
#include "browse/catalogue_browser.h"

#include "data/library_queries.h"
#include "ui/controls.h"
#include "ui/guard.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace browse {

namespace {

// One read-only entry: its caption, the field it shows, and which data source feeds it,
// DataSource7 when fromCreators is set and DataSource6 otherwise.
struct Detail {
    const char *caption;
    const char *column;
    bool fromCreators;
};
// Nine from the catalogue in the first pair of columns, nine from the creators in the second.
const Detail kDetails[] = {
    {"Характер_переиздания", "Характер_переиздания", false},
    {"Библиотечн_шифр", "Библиотечн_шифр", false},
    {"Номер тома", "Номер_тома", false},
    {"Повторность", "Повторность", false},
    {"Издательство", "Название", false},
    {"Город", "Город", false},
    {"Год издания", "Год_издания", false},
    {"Язык", "Язык", false},
    {"Авторский знак", "Авторский_знак", false},
    {"Дата_приобретения", "Дата_приобретения", true},
    {"Количество общее", "Количество_общее", true},
    {"Редактор", "Редактор_ФИО", true},
    {"Переводчик", "Переводчик_ФИО", true},
    {"Художник", "Художник_ФИО", true},
    {"Составитель", "Составитель_ФИО", true},
    {"Индекс ISBN", "Индекс ISBN", true},
    {"Цена", "Цена", true},
    {"Количество в наличии", "Количество_наличия", true},
};
// Also the index of the first creators entry, so the table must keep nine catalogue entries ahead
// of the creators' ones.
constexpr int kRows = 9;

// Sets both colour roles because labels draw with WindowText and text entries with Text.
void makeRed(QWidget *w, int pixelSize) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    pal.setColor(QPalette::Text, Qt::red);
    w->setPalette(pal);
    QFont f = w->font();
    f.setBold(true);
    f.setPixelSize(pixelSize);
    w->setFont(f);
}

} // namespace

// The queries and data sources are children of owner, as the browser itself is, so they do not go
// away with the browser alone.
CatalogueBrowser::CatalogueBrowser(data::Connection &connection, const BrowserLook &look, QWidget *page,
                                   QVBoxLayout *column, QObject *owner)
    : QObject(owner) {
    ADOQuery6 = new data::Query(connection, "ADOQuery6", owner);
    ADOQuery7 = new data::Query(connection, "ADOQuery7", owner);
    DataSource6 = new data::DataSource("DataSource6", ADOQuery6, owner);
    DataSource7 = new data::DataSource("DataSource7", ADOQuery7, owner);

    DBGrid6 = ui::make<ui::DBGrid>("DBGrid6", page);
    DBGrid6->setDataSource(DataSource6);
    for (const GridColumnLook &c : look.columns)
        DBGrid6->addColumn(c.field, c.title, c.width);
    DBGrid6->setReadOnly(true);
    DBGrid6->setAccessibleName("Издания");
    // The grid has the only stretch given in this column, so spare height goes to it rather than
    // to the details.
    column->addWidget(DBGrid6, 1);

    auto *details = new QHBoxLayout;
    auto *left = new QWidget(page);
    UnderDetails = new QVBoxLayout(left);
    UnderDetails->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QWidget(left);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    grid->setHorizontalSpacing(6);
    int n = 0;
    for (const Detail &d : kDetails) {
        // Names count on from firstEdit: with 5, the eighteen entries are DBEdit5 to DBEdit22.
        auto *edit = ui::make<ui::DBEdit>("DBEdit" + QString::number(look.firstEdit + n), fields);
        edit->setDataSource(d.fromCreators ? DataSource7 : DataSource6, QString::fromUtf8(d.column));
        edit->setReadOnly(true);
        // An ISBN is read digit by digit: its entry shows one of 17 characters whole.
        if (edit->fieldName() == "Индекс ISBN")
            edit->setMinimumWidth(ui::widthShowing(edit, QStringLiteral("978-0-000-00000-0")));
        // The caption is the entry's buddy: the keyboard and screen readers take its name.
        auto *caption = ui::make<QLabel>(look.captionName(n), fields, QString::fromUtf8(d.caption));
        caption->setBuddy(edit);
        // Fills downwards, then starts the second pair of columns: entry 11 gets row 2 and col 2,
        // so its caption is in column 2 and its entry in column 3.
        const int row = n % kRows, col = (n / kRows) * 2;
        grid->addWidget(caption, row, col);
        grid->addWidget(edit, row, col + 1);
        Details << edit;
        ++n;
    }
    // Columns 1 and 3 hold the entries. With 0 neither gets a least width, and the name
    // measurement is skipped too.
    if (look.fieldWidth > 0) {
        grid->setColumnMinimumWidth(1, look.fieldWidth);
        // A window that gives its details room shows a creator's whole name there: a surname,
        // a name and a patronymic of 30 letters and blanks, taken from the annotation beside.
        const int name = ui::widthShowing(Details.at(kRows), QStringLiteral("Александрова Марина Николаевна"));
        grid->setColumnMinimumWidth(3, std::max(look.fieldWidth, name));
    }
    // Relies on the count in stock being the last row of the table; an entry added after it would
    // turn red instead.
    if (look.stockInRed)
        makeRed(Details.last(), 16);
    UnderDetails->addWidget(fields);
    // Exactly one of the details and the annotation stretches: the details when the annotation has
    // a fixed width, otherwise the annotation.
    details->addWidget(left, look.annotationWidth > 0 ? 1 : 0);

    auto *annotation = ui::make<QGroupBox>(look.annotationName, page, "Аннотация");
    auto *annotationBox = new QVBoxLayout(annotation);
    DBMemo1 = ui::make<ui::DBMemo>("DBMemo1", annotation);
    DBMemo1->setDataSource(DataSource6, "Аннотация");
    DBMemo1->setReadOnly(true);
    annotationBox->addWidget(DBMemo1);
    if (look.annotationWidth > 0)
        annotation->setFixedWidth(look.annotationWidth);
    details->addWidget(annotation, look.annotationWidth > 0 ? 0 : 1);

    Cover = ui::make<ui::DBImage>(look.coverName, page);
    Cover->setDataSource(DataSource6, "Фото_обложки");
    Cover->setFrameShape(look.coverFrame);
    // Ignoring the vertical size hint keeps a tall cover from setting the height of the whole row.
    Cover->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    Cover->setFixedWidth(look.coverWidth);
    Cover->setAccessibleName("Фото обложки");
    details->addWidget(Cover);
    column->addLayout(details);

    NavigatorBar = new QHBoxLayout;
    DBNavigator1 = ui::make<ui::DBNavigator>("DBNavigator1", page);
    DBNavigator1->setDataSource(DataSource6);
    DBNavigator1->setVisibleButtons(ui::DBNavigator::MoveButtons);
    NavigatorBar->addWidget(DBNavigator1);
    column->addLayout(NavigatorBar);

    // Any move of the catalogue (grid, keys, navigator, a new text) takes the creators along.
    ui::connectGuarded(DataSource6, &data::DataSource::rowChanged, this, [this] { follow(); });
}

// Row changes may call follow() while the creators are still closed or hold their earlier rows; it
// copes with both. The last call is needed because first() leaves the creators on their own first
// row, which need not belong to the current publication, and DataSource7's moves are not listened
// to here.
void CatalogueBrowser::reload() {
    data::ReopenQuery(*ADOQuery6, data::queries::publications());
    ADOQuery6->first();
    data::ReopenQuery(*ADOQuery7, data::queries::publicationCreators());
    ADOQuery7->first();
    follow();
}

// The order of the tests matters: the key is read only once both queries are open and the
// catalogue has a current row. locate() does the move itself, so a true result means the creators
// already stand on the right row.
bool CatalogueBrowser::follow() {
    const bool found = ADOQuery6->active() && ADOQuery7->active() && ADOQuery6->currentIndex() >= 0 &&
                       ADOQuery7->locate("Код_издания", ADOQuery6->fieldByName("Код_издания").value());
    // Detaching is what empties the fields. If publication 12 has no creators row, DataSource7
    // loses its dataset; the next publication that has one gets ADOQuery7 attached again.
    data::Dataset *shown = found ? ADOQuery7 : nullptr;
    if (DataSource7->dataSet() != shown)
        DataSource7->setDataSet(shown);
    // Sent on failure as well, so listeners also learn that there is nothing to show.
    emit followed();
    return found;
}

} // namespace browse
