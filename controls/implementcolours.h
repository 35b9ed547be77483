#pragma once
// One process-wide colour scheme and ApplyColourScheme, which walks the
// components a form owns and sets colour, gradient, border and font-colour
// properties on the controls it recognises by class name. Properties are
// set by name through the published-property information, so a class that
// lacks one is simply left without it. Nothing assigns the scheme: its
// texts start empty and its numbers zero; a form applies it only when the
// scheme's name is not empty.

#include <cstdint>
#include <string>

#include "platform/ui/controls.h"

// The settings of one button or tab look; the two texts hold the names of
// a TBorderStyle and a TSMGradientDirection value.
struct RBtnStyle {
    TColor BorderColor = 0;
    std::string BorderStyle;
    TColor ColorFrom = 0;
    TColor ColorTo = 0;
    std::string Direction;
    TColor SolidColor = 0;
    bool Transparent = false;
    TColor FontColor = 0;
};

struct TColourScheme {
    std::string SchemeName;
    TColor GradientFrom = 0, GradientTo = 0;
    TColor GradientMirrorFrom = 0, GradientMirrorTo = 0;
    TColor TitleFontColour = 0;
    TColor SelectedColour = 0, SelectedFontColour = 0;
    TColor ActiveColour = 0, ActiveFontColour = 0;
    TColor GridColour = 0, GridFontColour = 0;
    TColor GridLineColour = 0, FixedLineColour = 0;
    int32_t ButtonCornerRounding = 0;
    TColor FormColour = 0, FormFontColour = 0;
    TColor EditColour = 0, EditColourEditing = 0, EditFontColour = 0;
    TColor EditBorderColour = 0, HotBorderColour = 0;
    TColor LookupButtonColour = 0, LookupButtonGradientTo = 0, LookupButtonHotColour = 0;
    RBtnStyle ButtonUp, ButtonOver, ButtonDown;
    RBtnStyle TabUp, TabOver, TabActive, TabFixedUp;
};

// The scheme of the process.
extern TColourScheme ColourScheme;

// The message posted to the form once the scheme is applied.
constexpr uint32_t WM_COLOURSCHEMEAPPLIED = WM_USER + 122;

// Applies the scheme to the components form owns, then to form itself.
void ApplyColourScheme(TWinControl* form);
// Sets the look settings of a style object from record, where it has them.
void ApplyStyleRecord(TObject* style, const RBtnStyle& record);
