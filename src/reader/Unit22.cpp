#include "reader/Unit22.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm22::TForm22(data::Connection &, QWidget *parent) : ui::Form("Form22", parent) {
    setCaption("Поиск нужного издания");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
