#pragma once
// Window 12: "Характер переиздания ". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm12 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm12(data::Connection &connection, QWidget *parent = nullptr);
};
