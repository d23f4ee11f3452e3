#pragma once
// Window 14: "Переводчики". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm14 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm14(data::Connection &connection, QWidget *parent = nullptr);
};
