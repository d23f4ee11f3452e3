#pragma once
// Window 13: "Языки". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm13 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm13(data::Connection &connection, QWidget *parent = nullptr);
};
