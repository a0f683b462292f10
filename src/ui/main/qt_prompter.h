// Message boxes and the desktop's URL opener for the core.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <functional>

#include "shell/companion.h"
#include "shell/prompter.h"

namespace hx1::ui {

// The core may ask from a worker thread (the presence handler, Apply); message boxes live on
// the window thread, so such a call is handed over and waited for.
class QtPrompter : public Prompter {
public:
    void message(const std::string& text) override
    {
        if (QThread::currentThread() != qApp->thread()) {
            QMetaObject::invokeMethod(
                qApp, [&] { message(text); }, Qt::BlockingQueuedConnection);
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text),
                        QMessageBox::Ok);
        box.exec();
    }
    bool askYesNo(const std::string& text, bool defaultNo) override
    {
        if (QThread::currentThread() != qApp->thread()) {
            bool yes = false;
            QMetaObject::invokeMethod(
                qApp, [&] { yes = askYesNo(text, defaultNo); }, Qt::BlockingQueuedConnection);
            return yes;
        }
        QMessageBox box(QMessageBox::Question, QString(), QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }
};

// The desktop opens a page through "xdg-open", which tells only by its exit code that no
// program takes the page (no browser): that failure arrives later, through `failed`, on the
// window thread.
class DesktopUrlOpener : public UrlOpener {
public:
    explicit DesktopUrlOpener(std::function<void(const std::string& url)> failed = {})
        : m_failed(std::move(failed))
    {
    }
    bool openUrl(const std::string& url) override
    {
        auto* process = new QProcess(qApp);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto failed = m_failed;
        QObject::connect(process, &QProcess::finished, process,
                         [process, failed, url](int code, QProcess::ExitStatus status) {
                             if ((code != 0 || status != QProcess::NormalExit) && failed)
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
    std::function<void(const std::string& url)> m_failed;
};

} // namespace hx1::ui
