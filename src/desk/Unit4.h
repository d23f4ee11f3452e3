#pragma once
// Window 4: "Библиотекарь", the circulation desk of a logged-in librarian.
// The librarian picks a reader by card number and sees the reader's profile, loans,
// counts and new orders; turns the orders into loans (order_processing.cpp), records
// returns (return_processing.cpp), makes the placement sheet of the ordered bindings,
// browses the catalogue and the bindings, and opens the catalogue windows. The rules
// of circulation themselves are desk::Circulation's.

#include "browse/catalogue_browser.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "desk/circulation.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSet>

#include <memory>

namespace data {
class ChangeWatch;
}

namespace desk {
class OverdueLoansWindow;
class WaitingOrdersWindow;
} // namespace desk

class TForm4 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm4(data::Connection &connection, QWidget *parent = nullptr);

    // The card number last picked in ComboBox2; the box always shows it back.
    QString LastCardNumber;

    // Queries and their data sources.
    data::Query *ADOQuery1;  // the librarian's own row
    data::Query *ADOQuery2;  // all readers: fills the card lists
    data::Query *ADOQuery3;  // the selected reader's row
    data::Query *ADOQuery4;  // the selected reader's loans (history)
    data::Query *ADOQuery5;  // the selected reader's new orders
    data::Query *ADOQuery6;  // the catalogue
    data::Query *ADOQuery7;  // the creators, one row per publication as in ADOQuery6
    data::Query *ADOQuery8;  // all bindings
    data::Query *ADOQuery9;  // one order row
    data::Query *ADOQuery10; // one binding row
    data::Query *ADOQuery11; // loans
    data::Query *ADOQuery12; // one publication row
    data::Query *ADOQuery13; // placements of one binding
    data::DataSource *DataSource1;
    data::DataSource *DataSource3;
    data::DataSource *DataSource4;
    data::DataSource *DataSource5;
    data::DataSource *DataSource6;
    data::DataSource *DataSource7;
    data::DataSource *DataSource8;

    ui::PageControl *PageControl1;

    // "Анкета Библиотекаря"
    QList<ui::DBEdit *> LibrarianFields; // Фамилия .. Телефон_моб
    ui::DBImage *DBImage1;

    // "Читатель"
    ui::ComboBox *ComboBox2; // card numbers
    ui::ComboBox *ComboBox3; // hidden: Код_читателя of entry i of ComboBox2
    QGroupBox *GroupBox1;    // "Анкета Читателя"
    QList<ui::DBEdit *> ReaderFields;
    ui::DBImage *DBImage2;
    QGroupBox *GroupBox2; // "История выдаваемых книг"
    ui::DBGrid *DBGrid3;
    ui::PopupMenu *PopupMenu2;
    QAction *true1;
    QAction *false1;
    ui::RadioButton *RadioButton3;
    ui::RadioButton *RadioButton4;
    QLabel *Label18;
    QLabel *Label19; // late-return count
    QLabel *Label36;
    QLabel *Label37; // on-hand count
    QPushButton *Button2;
    QGroupBox *GroupBox3; // "Заказанные книги"
    ui::DBGrid *DBGrid1;
    QPushButton *Button1;
    QPushButton *Button3;

    // "Просмотр Изданий"
    browse::CatalogueBrowser *Browser;
    ui::DBGrid *DBGrid6;
    QList<ui::DBEdit *> DetailFields; // in the order of the details panel
    ui::DBMemo *DBMemo1;              // annotation
    ui::DBImage *DBImage3;            // cover
    ui::DBNavigator *DBNavigator1;

    // "Просмотр Переплетов"
    ui::DBGrid *DBGrid4;
    ui::DBNavigator *DBNavigator3;

    ui::StatusBar *StatusBar1;
    // Status panels after the user's six: the orders waiting and the loans overdue.
    enum { WaitingCaptionPanel = 6, WaitingPanel, OverdueCaptionPanel, OverduePanel };

    // The lists across readers, made when first opened (modal, from the menu «Списки»).
    QMenu *ListsMenu = nullptr;
    QAction *WaitingOrdersItem = nullptr;
    QAction *OverdueLoansItem = nullptr;
    desk::WaitingOrdersWindow *WaitingOrders = nullptr;
    desk::OverdueLoansWindow *OverdueLoans = nullptr;
    void openWaitingOrders(); // a reader chosen there is opened on «Читатель»
    void openOverdueLoans();
    // Picks the reader with `card` in ComboBox2 as the librarian would and shows «Читатель».
    void openReader(const QString &card);

    // Re-reads the counts of the orders waiting and the loans overdue in the status bar.
    void refreshWaiting();
    // Another desk (or this one) changed stored rows of `relations`: the counts, and a list
    // across readers that is open, are read again when they show any of them.
    void relationsChanged(const QSet<QString> &relations);
    // Follows `watch`'s notices of other computers' commits through relationsChanged.
    void follow(data::ChangeWatch &watch);

    // Handlers.
    void FormActivate() override;
    void ComboBox2Click();
    void ComboBox2Change();
    void RadioButton3Click();
    void RadioButton4Click();
    void true1Click();
    void false1Click();
    void DBNavigator1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void N3Click();

private:
    void buildLibrarianTab(QWidget *page);
    void buildReaderTab(QWidget *page);
    void buildCatalogueTab(QWidget *page);
    void buildBindingsTab(QWidget *page);
    void buildMenu();

    // The selected reader's Код_читателя; a data::Error before the first pick.
    qint32 readerKey() const;
    void reloadDesk(qint32 key); // after a processing run
    void markReturned(bool returned);
    enum class Answer { Declined, NotNew, EnterDays }; // EnterDays: the run stops for the librarian
    Answer askAboutOrder(qint32 order);

    data::Connection &connection_;
    std::unique_ptr<desk::Circulation> circulation_;
};
