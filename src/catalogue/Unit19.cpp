#include "catalogue/Unit19.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm19::TForm19(data::Connection &, QWidget *parent) : ui::Form("Form19", parent) {
    setCaption("Изменение списка Изданий");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
