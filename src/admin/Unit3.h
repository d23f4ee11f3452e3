#pragma once
// Window 3: "Администрирование". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm3 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm3(data::Connection &connection, QWidget *parent = nullptr);
};
