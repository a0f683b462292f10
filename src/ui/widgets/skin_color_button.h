// CSkinColorButton: a skinned button that shows a colour and, when clicked, lets the user
// choose another one (QColorDialog by default). The colour is a 24-bit number, red low.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ui/widgets/png_button.h"

namespace hx1::ui {

class CSkinColorButton : public CPngButton {
    Q_OBJECT
public:
    /// Asks for a colour starting from `current`; nullopt when the user cancels.
    using ColourPicker = std::function<std::optional<uint32_t>(uint32_t current, QWidget* parent)>;

    explicit CSkinColorButton(QWidget* parent = nullptr);
    CSkinColorButton(int controlId, QWidget* parent);

    /// Sets the shown colour without emitting colourChosen.
    void setColour(uint32_t colour);
    uint32_t colour() const { return m_colour; }

    /// Replaces the picker (tests, or a custom palette). An empty function restores the default.
    void setColourPicker(ColourPicker picker);
    /// The default picker: QColorDialog::getColor.
    static std::optional<uint32_t> PickWithDialog(uint32_t current, QWidget* parent);

    /// Runs the picker as a click does; returns true when a colour was chosen.
    bool choose();

signals:
    /// The user chose `colour` (also when it equals the previous one).
    void colourChosen(int controlId, uint32_t colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t m_colour = 0;
    ColourPicker m_picker;
};

} // namespace hx1::ui
