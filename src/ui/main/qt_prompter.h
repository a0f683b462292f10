// Message boxes and the desktop's URL opener for the core.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/companion.h"
#include "shell/prompter.h"

namespace hx1::ui {

// The core may ask from a worker thread (the presence handler, Apply); message boxes live on
// the window thread, so such a call is handed over and waited for. Once the program ends
// (shutDown) every open box is closed with its default button and every question, pending or
// later, gets its default answer at once: a worker waiting for an answer must never hold the
// exit up.
class QtPrompter : public Prompter {
public:
    QtPrompter() : m_context(std::make_unique<QObject>()) {}

    void message(const std::string& text) override
    {
        if (m_shutDown)
            return;
        if (QThread::currentThread() != qApp->thread()) {
            fromWindow<bool>(
                [this, text] {
                    message(text);
                    return true;
                },
                true);
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text),
                        QMessageBox::Ok);
        Open open(*this, box, QMessageBox::Ok);
        box.exec();
    }

    bool askYesNo(const std::string& text, bool defaultNo) override
    {
        const bool byDefault = !defaultNo;
        if (m_shutDown)
            return byDefault;
        if (QThread::currentThread() != qApp->thread())
            return fromWindow<bool>([this, text, defaultNo] { return askYesNo(text, defaultNo); },
                                    byDefault);
        QMessageBox box(QMessageBox::Question, QString(), QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No);
        const auto button = defaultNo ? QMessageBox::No : QMessageBox::Yes;
        box.setDefaultButton(button);
        Open open(*this, box, button);
        const int chosen = box.exec();
        return m_shutDown ? byDefault : chosen == QMessageBox::Yes;
    }

    int askChoice(const std::string& text, const std::vector<std::string>& answers,
                  int defaultAnswer) override
    {
        if (m_shutDown || answers.empty())
            return defaultAnswer;
        if (QThread::currentThread() != qApp->thread())
            return fromWindow<int>(
                [this, text, answers, defaultAnswer] {
                    return askChoice(text, answers, defaultAnswer);
                },
                defaultAnswer);
        QMessageBox box(QMessageBox::Question, QString(), QString::fromStdString(text),
                        QMessageBox::NoButton);
        std::vector<QPushButton*> buttons;
        for (const std::string& answer : answers)
            buttons.push_back(
                box.addButton(QString::fromStdString(answer), QMessageBox::ActionRole));
        QPushButton* byDefault = buttons.at(static_cast<size_t>(
            std::clamp(defaultAnswer, 0, static_cast<int>(buttons.size()) - 1)));
        box.setDefaultButton(byDefault);
        box.setEscapeButton(byDefault);
        // The button's own result code, so that closing the box from outside picks it.
        Open open(*this, box, QMessageBox::Cancel);
        box.exec();
        if (m_shutDown)
            return defaultAnswer;
        const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        return chosen == buttons.end() ? defaultAnswer : static_cast<int>(chosen - buttons.begin());
    }

    /// From any thread: later questions get their default answer without a box, and workers
    /// waiting for an answer get it now. On the window thread it also closes the open boxes.
    void shutDown()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutDown = true;
        }
        m_answered.notify_all();
        if (QThread::currentThread() != qApp->thread())
            return;
        const auto open = m_open;
        for (const auto& [box, button] : open)
            if (box)
                box->done(button);
    }
    /// Window thread: closes the open message boxes showing `text`, as their OK would.
    void closeMessage(const std::string& text)
    {
        const QString wanted = QString::fromStdString(text);
        const auto open = m_open;
        for (const auto& [box, button] : open)
            if (box && box->text() == wanted)
                box->done(button);
    }
    bool isShutDown() const { return m_shutDown; }
    /// How many boxes are open now (window thread).
    int openBoxes() const { return static_cast<int>(m_open.size()); }

private:
    // Keeps the list of open boxes while one is shown.
    struct Open {
        Open(QtPrompter& p, QMessageBox& box, int button) : prompter(p)
        {
            prompter.m_open.emplace_back(&box, button);
        }
        ~Open() { prompter.m_open.pop_back(); }
        QtPrompter& prompter;
    };

    template <class R, class F> R fromWindow(F ask, R byDefault)
    {
        struct Answer {
            bool done = false;
            R value;
        };
        auto answer = std::make_shared<Answer>();
        answer->value = byDefault;
        // Bound to an object of the prompter's: gone with it, the call is dropped.
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, ask, answer] {
                const R value = ask();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    answer->value = value;
                    answer->done = true;
                }
                m_answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_answered.wait(lock, [&] { return answer->done || m_shutDown; });
        return answer->done ? answer->value : byDefault;
    }

    std::unique_ptr<QObject> m_context;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::atomic<bool> m_shutDown{false};
    std::vector<std::pair<QPointer<QMessageBox>, int>> m_open;
};

// The desktop opens a page through "xdg-open", which tells only by its exit code that no
// program takes the page (no browser): that failure arrives later, through `failed`, on the
// window thread.
class DesktopUrlOpener : public UrlOpener {
public:
    /// `failed` is called only while `context` (the window) lives.
    explicit DesktopUrlOpener(QObject* context = nullptr,
                              std::function<void(const std::string& url)> failed = {})
        : m_context(context), m_failed(std::move(failed))
    {
    }
    bool openUrl(const std::string& url) override
    {
        auto* process = new QProcess(qApp);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto failed = m_failed;
        const QPointer<QObject> context = m_context;
        const bool bound = m_context != nullptr;
        QObject::connect(
            process, &QProcess::finished, process,
            [process, failed, url, context, bound](int code, QProcess::ExitStatus status) {
                const bool alive = !bound || context;
                if ((code != 0 || status != QProcess::NormalExit) && failed && alive)
                    failed(url);
                process->deleteLater();
            });
        process->start("xdg-open", {QString::fromStdString(url)});
        if (!process->waitForStarted(2000)) {
            delete process;
            return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
        }
        return true;
    }

private:
    QPointer<QObject> m_context;
    std::function<void(const std::string& url)> m_failed;
};

} // namespace hx1::ui
