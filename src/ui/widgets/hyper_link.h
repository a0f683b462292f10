// CHyperLink: a text link. Hovering changes its colour and cursor; a click opens its target
// through the opener (QDesktopServices::openUrl by default) and emits clicked().
#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

#include <functional>

namespace hx1::ui {

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    /// Opens `url`; returns false when it could not.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    explicit CHyperLink(QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    QUrl url() const { return m_url; }
    /// An empty function restores the default opener.
    void setUrlOpener(UrlOpener opener);
    void setLinkColor(const QColor& color);
    void setHoverColor(const QColor& color);
    bool isHovered() const { return m_hovered; }

    /// Opens the target as a click does; returns the opener's result (false with no target).
    bool open();

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateColor();

    QUrl m_url;
    UrlOpener m_opener;
    QColor m_linkColor = QColor(0, 102, 204);
    QColor m_hoverColor = QColor(204, 0, 0);
    bool m_hovered = false;
};

} // namespace hx1::ui
