#include "catalogue/Unit15.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm15::TForm15(data::Connection &, QWidget *parent) : ui::Form("Form15", parent) {
    setCaption("Художники");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
