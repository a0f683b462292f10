/*
 * Turns a MacroMemory summary into up to three text lines and paints them as a small meter: a bold
 * heading, a rounded usage bar, the byte count and a coloured status line. setMemory caches the
 * summary and its lines, sets the tooltip from text() and schedules a repaint, so paintEvent reads
 * only the cached state. Each string falls back to built-in English when its translation key
 * yields MissingText.
 */
#include "ui/keyset/macro_memory_meter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <string_view>

#include "lang/texts.h"

namespace hx1::ui {
namespace {

const QColor TextColour(0xe4, 0xe8, 0xf0);
const QColor DimColour(0x8a, 0x93, 0xa3);
const QColor TrackColour(0x12, 0x14, 0x18);
const QColor EdgeColour(0x39, 0x3f, 0x4b);
const QColor FitsColour(0x22, 0xb8, 0xf0);
const QColor TightColour(0xf0, 0xa8, 0x22);
const QColor OverColour(0xe0, 0x46, 0x4e);

// Returns the translation for key, or the UTF-8 fallback when the lookup gives MissingText.
QString Text(const Texts& texts, std::string_view key, const char* fallback)
{
    const std::string text = texts.text(key);
    return text == MissingText ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

// The fallback replaces a missing translation as the format string itself, so args are substituted
// either way.
QString Format(const Texts& texts, std::string_view key, const char* fallback,
               std::initializer_list<FormatArg> args)
{
    std::string format = texts.text(key);
    if (format == MissingText)
        format = fallback;
    return QString::fromStdString(FormatText(format, args));
}

// Zero capacity means unknown and is always dim; otherwise blue fits with names, amber fits only
// without names, and red is too large or any other state value.
QColor StateColour(const MacroMemory& m)
{
    if (m.capacity == 0)
        return DimColour;
    switch (m.state) {
    case MacroMemoryState::FitsWithNames:
        return FitsColour;
    case MacroMemoryState::FitsWithoutNames:
        return TightColour;
    case MacroMemoryState::TooLarge:
        break;
    }
    return OverColour;
}

// The bytes that would go to the keyboard: with names when they fit, else without.
size_t UsedBytes(const MacroMemory& m)
{
    // For example withNames 900 and withoutNames 700: FitsWithNames reports 900, every other state
    // reports 700.
    return m.state == MacroMemoryState::FitsWithNames ? m.withNames : m.withoutNames;
}

} // namespace

QStringList MacroMemoryLines(const MacroMemory& m, const Texts& texts)
{
    QStringList lines;
    lines << Text(texts, "MACRO_MEMORY", "Macro memory");
    const auto used = static_cast<int64_t>(UsedBytes(m));
    // With unknown capacity the count reads "N of 0 bytes", and the unknown-capacity line replaces
    // the state line.
    if (m.capacity == 0) {
        lines << Format(texts, "MACRO_MEMORY_USED", "%d of %d bytes", {used, int64_t{0}});
        lines << Text(texts, "MACRO_MEMORY_UNKNOWN", "Keyboard capacity unknown");
        return lines;
    }
    lines << Format(texts, "MACRO_MEMORY_USED", "%d of %d bytes",
                    {used, static_cast<int64_t>(m.capacity)});
    switch (m.state) {
    case MacroMemoryState::FitsWithNames:
        lines << Text(texts, "MACRO_MEMORY_FITS", "Fits, names included");
        break;
    case MacroMemoryState::FitsWithoutNames:
        lines << Format(texts, "MACRO_MEMORY_NO_NAMES", "Fits; names dropped (%d bytes with names)",
                        {static_cast<int64_t>(m.withNames)});
        break;
    case MacroMemoryState::TooLarge:
        // The excess is measured from the nameless size, e.g. withoutNames 1200 and capacity 1000
        // gives 200; the size_t subtraction relies on withoutNames exceeding capacity in this
        // state.
        lines << Format(texts, "MACRO_MEMORY_TOO_LARGE", "Too large by %d bytes",
                        {static_cast<int64_t>(m.withoutNames - m.capacity)});
        break;
    }
    return lines;
}

MacroMemoryMeter::MacroMemoryMeter(QWidget* parent) : QWidget(parent)
{
    // Only the drawn parts cover the skin behind the meter.
    setAttribute(Qt::WA_TranslucentBackground);
}

void MacroMemoryMeter::setMemory(const MacroMemory& memory, const Texts& texts)
{
    m_memory = memory;
    // The lines are built here, so painting needs no Texts.
    m_lines = MacroMemoryLines(memory, texts);
    setToolTip(text());
    update();
}

void MacroMemoryMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF area = QRectF(rect()).adjusted(4, 2, -4, -2);
    const QColor colour = StateColour(m_memory);
    QFont heading = font();
    heading.setBold(true);
    // The row height comes from the normal font and is used for the bold heading too.
    const QFontMetrics fm(font());
    const qreal line = fm.height();

    qreal y = area.top();
    p.setFont(heading);
    p.setPen(TextColour);
    p.drawText(QRectF(area.left(), y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               m_lines.value(0));
    y += line + 3;

    // The bar: the part the list uses; over capacity it is full and red.
    const QRectF bar(area.left(), y, area.width(), 8);
    QPainterPath track;
    track.addRoundedRect(bar, 4, 4);
    p.fillPath(track, TrackColour);
    if (m_memory.capacity > 0) {
        // Clamping makes an over-capacity bar full, while 700 of 1000 fills 0.7 of the width; the
        // 8 px minimum keeps tiny non-zero use visibly rounded.
        const double used = double(UsedBytes(m_memory)) / double(m_memory.capacity);
        const double fraction = std::clamp(used, 0.0, 1.0);
        if (fraction > 0) {
            QPainterPath fill;
            fill.addRoundedRect(
                QRectF(bar.left(), bar.top(), std::max(8.0, bar.width() * fraction), bar.height()),
                4, 4);
            p.fillPath(fill, colour);
        }
    }
    // The outline is stroked after the fill so it stays on top of it.
    p.setPen(QPen(EdgeColour, 1));
    p.drawPath(track);
    y += bar.height() + 3;

    p.setFont(font());
    p.setPen(DimColour);
    // The byte line is elided to one row; value() yields an empty string when a line is absent.
    p.drawText(QRectF(area.left(), y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_lines.value(1), Qt::ElideRight, int(area.width())));
    y += line;
    p.setPen(colour);
    // The status line word-wraps into whatever height remains below the byte line.
    p.drawText(QRectF(area.left(), y, area.width(), area.bottom() - y),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_lines.value(2));
}

} // namespace hx1::ui
