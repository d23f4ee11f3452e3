#pragma once
// Window 19: "Изменение списка Изданий". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm19 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm19(data::Connection &connection, QWidget *parent = nullptr);
};
