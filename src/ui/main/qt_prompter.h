// Message boxes and the desktop's URL opener for the core.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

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

class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override
    {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
};

} // namespace hx1::ui
