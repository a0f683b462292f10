// Another program on a private bus, played from a recorded exchange: each call it receives
// must be the next one of the script ("PATH INTERFACE.MEMBER ARGS"); it answers with the
// script's reply. A call out of turn is answered with an error and told by `mismatch`.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <string>
#include <vector>

namespace hx1::test {

struct Exchange {
    QString call;       // e.g. "/Scripting org.kde.kwin.Scripting.loadScript(/x.js, name)"
    QVariantList reply; // the reply's arguments
    QString errorName;  // when set, an error reply instead
};

class ScriptedPeer : public QDBusVirtualObject {
public:
    explicit ScriptedPeer(std::vector<Exchange> script) : m_script(std::move(script)) {}

    QString introspect(const QString&) const override { return {}; }
    // Called on the peer's thread (see PeerThread), so the answer goes out while the
    // program's thread waits for it.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override
    {
        QStringList args;
        for (const QVariant& a : m.arguments())
            args << a.toString();
        const QString call = QStringLiteral("%1 %2.%3(%4)")
                                 .arg(m.path(), m.interface(), m.member(), args.join(", "));
        std::lock_guard lock(m_mutex);
        m_seen.push_back(call.toStdString());
        QDBusConnection c = connection;
        if (m_next >= m_script.size() || m_script[m_next].call != call) {
            m_mismatch = true;
            c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                      QStringLiteral("not in the script: ") + call));
            return true;
        }
        const Exchange& e = m_script[m_next++];
        c.send(e.errorName.isEmpty() ? m.createReply(e.reply)
                                     : m.createErrorReply(e.errorName, QStringLiteral("scripted")));
        return true;
    }
    std::vector<std::string> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    bool allUsed() const
    {
        std::lock_guard lock(m_mutex);
        return m_next == m_script.size() && !m_mismatch;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Exchange> m_script;
    size_t m_next = 0;
    bool m_mismatch = false;
    std::vector<std::string> m_seen;
};

/// Runs a peer on a thread of its own, as another process would answer.
class PeerThread {
public:
    explicit PeerThread(QObject& peer)
    {
        m_thread.start();
        peer.moveToThread(&m_thread);
    }
    ~PeerThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
};

} // namespace hx1::test
