#pragma once
// Window 17: "Заглавия". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm17 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm17(data::Connection &connection, QWidget *parent = nullptr);
};
