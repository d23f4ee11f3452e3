#include "catalogue/Unit10.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm10::TForm10(data::Connection &, QWidget *parent) : ui::Form("Form10", parent) {
    setCaption("Редакторы");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
