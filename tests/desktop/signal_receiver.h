// Collects the integer argument of a D-Bus signal connected by name.
#pragma once

#include <QObject>

#include <vector>

namespace hx1::test {

class SignalReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<int> values;
public slots:
    void receive(int value) { values.push_back(value); }
};

} // namespace hx1::test
