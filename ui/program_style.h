// The program's look on top of the desktop's style: flat coloured faces for
// the buttons given a colour, and a focus ring on every control that stands
// out from what surrounds it, whatever the palette.
#pragma once

namespace ui {

// Names the dynamic property that asks for a flat face in the button's colour.
inline constexpr char kFlatFaceProperty[] = "tavelka_flat_face";

// Makes the application draw with the program's style, built on the style it
// has now. Call before the window's widgets are made; a second call does
// nothing.
void use_program_style();

}  // namespace ui
