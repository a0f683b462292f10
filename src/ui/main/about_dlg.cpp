#include "ui/main/about_dlg.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace hx1::ui {

CAboutDlg::CAboutDlg(const LanguageFiles& texts, const QString& link, const QString& version,
                     QWidget* parent)
    : QDialog(parent), m_texts(texts), m_versionNumber(version)
{
    auto* layout = new QVBoxLayout(this);
    m_intro = new QLabel(this);
    m_version = new QLabel(this);
    m_copyright = new QLabel(this);
    m_link = new CHyperLink(this);
    m_link->setUrl(QUrl(link));
    m_link->setText(link);
    m_ok = new QPushButton(this);
    layout->addWidget(m_intro);
    layout->addWidget(m_version);
    layout->addWidget(m_copyright);
    layout->addWidget(m_link);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
    connect(m_ok, &QPushButton::clicked, this, &CAboutDlg::accept);
    // The texts are filled once, in the language already chosen. m_versionNumber is set in the
    // initialiser list before this call, so the version line can use it.
    applyLanguage(m_texts.GetLanguageIndex());
}

void CAboutDlg::applyLanguage(int index)
{
    setWindowTitle(QString::fromStdString(m_texts.LoadText("LANG_ABOUT_TITLE", index)));
    m_intro->setText(QString::fromStdString(m_texts.LoadText("GUANYU_JIESHAO", index)));
    m_copyright->setText(QString::fromStdString(m_texts.LoadText("GUANYU_BANQUAN", index)));
    // The version line is the ABOUT_VERSION text with the stored version number put in by
    // FormatText.
    m_version->setText(QString::fromStdString(
        FormatText(m_texts.LoadText("ABOUT_VERSION", index), {m_versionNumber.toStdString()})));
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
