#pragma once
// Window 19: the publication editor, "Изменение списка Изданий".
//
// A publication row (Издание) holds only keys; the texts of what it refers to come from
// the views Запрос4_Издания and Запрос5_Создатели. So the editor runs on three datasets
// kept on the same publication by position: the two views serve as editing buffers (never
// written) and the table is the only one posted. The reference lists write their picks
// into the current rows of all three.

#include "data/dataset.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/db_navigator.h"
#include "ui/dialogs.h"
#include "ui/form.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace catalogue {
class ReferenceList;
}

class TForm19 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm19(data::Connection &connection, QWidget *parent = nullptr);

    data::Query *ADOQuery5; // publication view: Запрос4_Издания; the navigator works on it
    data::DataSource *DataSource5;
    data::Query *ADOQuery1; // creators view: Запрос5_Создатели
    data::DataSource *DataSource1;
    data::Query *ADOQuery2; // publication table: Издание
    data::DataSource *DataSource3;

    // Left panel, top to bottom.
    ui::DBEdit *DBEdit1;   // Код_издания
    ui::DBEdit *DBEdit2;   // Название_вида
    ui::DBEdit *DBEdit3;   // Предметная_рубрика
    ui::DBEdit *DBEdit4;   // Автор_ФИО
    ui::DBEdit *DBEdit5;   // Заглавие
    ui::DBEdit *DBEdit18;  // Характер_переиздания
    ui::DBEdit *DBEdit17;  // Библиотечн_шифр (typed)
    ui::DBEdit *DBEdit13;  // Номер_тома (typed)
    ui::DBEdit *DBEdit14;  // Повторность (typed)
    ui::DBEdit *DBEdit20;  // Название (of the publisher)
    ui::DBEdit *DBEdit19;  // Город (comes with the publisher)
    ui::DBEdit *DBEdit16;  // Год_издания (typed)
    ui::DBEdit *DBEdit15;  // Язык
    ui::DBEdit *DBEdit21;  // Авторский_знак (typed)
    ui::DBEdit *DBEdit22;  // Редактор_ФИО
    ui::DBEdit *DBEdit23;  // Переводчик_ФИО
    ui::DBEdit *DBEdit24;  // Художник_ФИО
    ui::DBEdit *DBEdit25;  // Составитель_ФИО
    ui::DBEdit *DBEdit26;  // Индекс ISBN (typed)
    ui::DBEdit *DBEdit28;  // Дата_приобретения (typed)
    ui::DBEdit *DBEdit29;  // Цена (typed)
    ui::DBEdit *DBEdit27;  // Количество_общее (typed)
    ui::DBEdit *DBEdit30;  // Количество_наличия (typed)
    QPushButton *Button1;  // kinds
    QPushButton *Button2;  // subject headings
    QPushButton *Button3;  // authors
    QPushButton *Button4;  // titles
    QPushButton *Button5;  // reissue kinds
    QPushButton *Button6;  // publishers
    QPushButton *Button7;  // languages
    QPushButton *Button8;  // editors
    QPushButton *Button9;  // translators
    QPushButton *Button10; // artists
    QPushButton *Button11; // compilers

    // Right panel.
    QGroupBox *GroupBox1;  // "Аннотация"
    ui::DBMemo *DBMemo1;   // Аннотация
    QPushButton *Button12; // annotations
    QGroupBox *GroupBox2;  // "Иллюстрация обложки"
    ui::DBImage *DBImage4; // Фото_обложки of the publication view, with PopupMenu1
    ui::PopupMenu *PopupMenu1;
    ui::PictureDialog *SavePictureDialog1;
    ui::PictureDialog *OpenPictureDialog1;
    ui::DBImage *DBImage1; // hidden: Фото_обложки of the publication table

    // Bottom strip.
    ui::DBNavigator *DBNavigator2;
    QPushButton *Button13; // "Принять"

    void FormCreate() override; // opens the three datasets
    void FormActivate() override;
    void FormClose() override;
    void DBNavigator2Click(ui::NavigateButton button);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void N1Click();
    void N2Click();

private:
    void setButtonsEnabled(bool on);
    void typedBoxesFollowState();
    void reloadAt(int index);
    static void openForPick(catalogue::ReferenceList *list);
};
