#include "catalogue/Unit20.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm20::TForm20(data::Connection &, QWidget *parent) : ui::Form("Form20", parent) {
    setCaption("Изменение списка Переплетов");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
