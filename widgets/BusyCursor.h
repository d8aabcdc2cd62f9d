#pragma once
// The hourglass of the program: nb::BusyCursor over the application's override cursor.

#include "data/Environment.h"

namespace nb {

class QtBusyCursor : public BusyCursor {
public:
    void Push() override;
    void Pop() override;
};

}   // namespace nb
