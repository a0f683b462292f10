/*
 * Moves a window's image buttons between decoded state surfaces and the placeholders SkinSurfaces
 * hands out while released, and has buttons cut their faces so the whole surfaces can be dropped.
 * Release swaps each face that came from a surface for that surface's placeholder; restore reads
 * the placeholder names back, reacquires, and decodes each button's shown face only, deferring the
 * rest by name.
 */
#include "ui/widgets/hidden_faces.h"

#include <array>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace hx1::ui {

namespace {

// Pointers in ButtonSurfaces order, so index i names the same face here, in SlotOf and in a
// button's deferred names.
std::array<QImage*, 5> FacesOf(ButtonSurfaces& s)
{
    return {&s.normal, &s.hover, &s.pressed, &s.disabled, &s.checked};
}

// The place of `face` in FacesOf's order.
size_t SlotOf(ButtonFace face)
{
    switch (face) {
    case ButtonFace::Hover:
        return 1;
    case ButtonFace::Pressed:
        return 2;
    case ButtonFace::Disabled:
        return 3;
    case ButtonFace::Checked:
        return 4;
    case ButtonFace::Normal:
        break;
    }
    return 0;
}

} // namespace

void ReleaseWindowSurfaces(QWidget& window, SkinSurfaces& surfaces)
{
    if (surfaces.isReleased())
        return;
    // The pixel keys are taken before release because held() gives null once the surfaces are
    // dropped; a face copied from a surface shares its cacheKey.
    std::vector<std::pair<qint64, QString>> keys;
    for (const QString& name : surfaces.names()) {
        const QImage surface = surfaces.held(name);
        if (!surface.isNull())
            keys.emplace_back(surface.cacheKey(), name);
    }
    surfaces.release();
    // A face matching none of the cases below, such as a picture not from these surfaces, is kept,
    // and a button with no match is not reset.
    for (CPngButton* button : window.findChildren<CPngButton*>()) {
        ButtonSurfaces faces = button->surfaces();
        bool any = false;
        const auto face = FacesOf(faces);
        const auto& deferred = button->deferredFaces();
        for (size_t i = 0; i < face.size(); ++i) {
            // A face never decoded stands for its surface as the others do.
            if (!deferred[i].isEmpty()) {
                *face[i] = surfaces.surface(deferred[i]);
                any = true;
                continue;
            }
            // A button's own cut of a surface goes as the surface does.
            if (const QString cut = CutSourceName(*face[i]);
                !cut.isEmpty() && surfaces.names().contains(cut)) {
                *face[i] = surfaces.surface(cut);
                any = true;
                continue;
            }
            for (const auto& [key, name] : keys) {
                if (!face[i]->isNull() && face[i]->cacheKey() == key) {
                    *face[i] = surfaces.surface(name);
                    any = true;
                    break;
                }
            }
        }
        if (any)
            button->setSurfaces(faces);
    }
}

void RestoreWindowSurfaces(QWidget& window, SkinSurfaces& surfaces)
{
    if (!surfaces.isReleased())
        return;
    // The placeholders' names are read before they go.
    std::vector<std::pair<CPngButton*, std::array<QString, 5>>> held;
    for (CPngButton* button : window.findChildren<CPngButton*>()) {
        ButtonSurfaces faces = button->surfaces();
        std::array<QString, 5> names;
        bool any = false;
        const auto face = FacesOf(faces);
        for (size_t i = 0; i < face.size(); ++i) {
            names[i] = surfaces.placeholderName(*face[i]);
            any = any || !names[i].isEmpty();
        }
        if (any)
            held.emplace_back(button, names);
    }
    surfaces.reacquire();
    for (auto& [button, names] : held) {
        ButtonSurfaces faces = button->surfaces();
        const auto face = FacesOf(faces);
        // Only the face a button shows now is decoded; the others (hover, pressed, ...) when
        // the button first shows them.
        const size_t shown = SlotOf(button->face());
        std::array<QString, 5> deferred;
        for (size_t i = 0; i < face.size(); ++i) {
            if (names[i].isEmpty())
                continue;
            // A face sharing the shown face's surface is decoded now too: shown Normal with names
            // {A, A, B, A, C} decodes A for slots 0, 1 and 3 and defers B and C.
            if (i != shown && names[i] != names[shown])
                deferred[i] = names[i];
            else
                *face[i] = surfaces.surface(names[i]);
        }
        button->setSurfaces(faces);
        button->setDeferredFaces(&surfaces, deferred);
    }
}

void CutWindowFaces(QWidget& window, SkinSurfaces& surfaces)
{
    // While released the surfaces are placeholders, leaving nothing to cut from.
    if (surfaces.isReleased())
        return;
    // The window's own buttons: a child dialog cuts from its own surfaces.
    for (CPngButton* button : window.findChildren<CPngButton*>())
        if (button->window() == &window)
            button->cutFaces(&surfaces);
    // Comes after every own button has cut, so no button of this window still needs a whole
    // picture.
    surfaces.dropDecoded();
}

void ReturnFreeMemory()
{
#ifdef __GLIBC__
    // A pad of 0 keeps nothing spare at the heap's top when memory is handed back.
    malloc_trim(0);
#endif
}

} // namespace hx1::ui
