#pragma once
// Window 20: "Изменение списка Переплетов". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm20 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm20(data::Connection &connection, QWidget *parent = nullptr);
};
