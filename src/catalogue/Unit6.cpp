#include "catalogue/Unit6.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm6::TForm6(data::Connection &, QWidget *parent) : ui::Form("Form6", parent) {
    setCaption("Виды изданий");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
