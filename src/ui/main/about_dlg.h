// CAboutDlg: the about box, created once and then shown or hidden.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "lang/language_files.h"

namespace hx1::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(const LanguageFiles& texts, QWidget* parent);
    /// The LANG message: caption and texts of the language `index`.
    void applyLanguage(int index);

signals:
    void helpRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void accept() override { hide(); }
    void reject() override { hide(); }

private:
    const LanguageFiles& m_texts;
    QLabel* m_intro = nullptr;     // 1206
    QLabel* m_copyright = nullptr; // 1205
    QPushButton* m_ok = nullptr;
};

} // namespace hx1::ui
