// CAboutDlg: the about box, created once and then shown or hidden.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "lang/language_files.h"
#include "ui/widgets/hyper_link.h"

namespace hx1::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    /// `link`: the skin's "Link" address, shown and opened by the box's link; `version`: the
    /// program's version.
    CAboutDlg(const LanguageFiles& texts, const QString& link, const QString& version,
              QWidget* parent);
    CHyperLink* link() const { return m_link; }
    QString versionText() const { return m_version->text(); }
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
    QLabel* m_version = nullptr;
    CHyperLink* m_link = nullptr;
    QString m_versionNumber;
    QPushButton* m_ok = nullptr;
};

} // namespace hx1::ui
