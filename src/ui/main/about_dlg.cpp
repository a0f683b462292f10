#include "ui/main/about_dlg.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace hx1::ui {

CAboutDlg::CAboutDlg(const LanguageFiles& texts, QWidget* parent) : QDialog(parent), m_texts(texts)
{
    auto* layout = new QVBoxLayout(this);
    m_intro = new QLabel(this);
    m_copyright = new QLabel(this);
    m_ok = new QPushButton(this);
    layout->addWidget(m_intro);
    layout->addWidget(m_copyright);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
    connect(m_ok, &QPushButton::clicked, this, &CAboutDlg::accept);
    applyLanguage(m_texts.GetLanguageIndex());
}

void CAboutDlg::applyLanguage(int index)
{
    setWindowTitle(QString::fromStdString(m_texts.LoadText("LANG_ABOUT_TITLE", index)));
    m_intro->setText(QString::fromStdString(m_texts.LoadText("GUANYU_JIESHAO", index)));
    m_copyright->setText(QString::fromStdString(m_texts.LoadText("GUANYU_BANQUAN", index)));
    m_ok->setText(QString::fromStdString(m_texts.LoadText("LANG_ABOUT_OK", index)));
}

void CAboutDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        emit helpRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace hx1::ui
