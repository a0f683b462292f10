// Collects the integer argument of a D-Bus signal connected by name, and the properties that
// PropertiesChanged signals name.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace hx1::test {

class SignalReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<int> values;
public slots:
    void receive(int value) { values.push_back(value); }
};

class PropertiesReceiver : public QObject {
    Q_OBJECT
public:
    /// Every changed property in the order signalled: its name and new value.
    std::vector<std::pair<QString, QVariant>> changes;
public slots:
    void receive(const QString&, const QVariantMap& changed, const QStringList&)
    {
        for (auto it = changed.begin(); it != changed.end(); ++it)
            changes.emplace_back(it.key(), it.value());
    }
};

} // namespace hx1::test
