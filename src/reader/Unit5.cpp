#include "reader/Unit5.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm5::TForm5(data::Connection &, QWidget *parent) : ui::Form("Form5", parent) {
    setCaption("Читатель");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
