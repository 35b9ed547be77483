/*
 * Recolours the components of a form from the global ColourScheme, finding their properties by
 * name at run time, so it needs none of the control classes' headers. ApplyColourScheme picks a
 * set of properties by class name, and the helpers write them through dotted paths. A path that
 * leads nowhere or ends in a read-only property is skipped silently, so a misspelt name shows up
 * only as a colour that does not change. Classes not named here keep their look.
 */
#include "controls/implementcolours.h"

#include <initializer_list>
#include <string_view>

#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/winapi.h"

// Has to be filled before ApplyColourScheme is called. Later changes reach a form only when the
// scheme is applied to it again.
TColourScheme ColourScheme;

namespace {

// The object a dotted path of object properties leads to ("GridStyle.Title"),
// or nullptr where a step is missing.
TObject* Follow(TObject* object, std::string_view path) {
    // For "GridStyle.Title" the first round follows GridStyle and leaves "Title", the second
    // follows Title and leaves nothing. An empty path returns the object itself, and an object
    // property holding null ends the walk with null.
    while (object && !path.empty()) {
        const size_t dot = path.find('.');
        const std::string_view step = path.substr(0, dot);
        const TPropInfo* prop = GetPropInfo(*object, step);
        if (!prop || prop->Kind != TPropKind::pkClass)
            return nullptr;
        object = GetObjectProp(*object, *prop);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    return object;
}

// The property a dotted path names ("Font.Color"), with its object.
const TPropInfo* Resolve(TObject* object, std::string_view path, TObject*& owner) {
    // Split at the last dot: "GridStyle.Title.ColorFrom" gives the owner path "GridStyle.Title"
    // and the property "ColorFrom". The owner can be set even when the result is null, so callers
    // test the result.
    const size_t dot = path.rfind('.');
    owner = dot == std::string_view::npos ? object : Follow(object, path.substr(0, dot));
    if (!owner)
        return nullptr;
    const TPropInfo* prop =
        GetPropInfo(*owner, dot == std::string_view::npos ? path : path.substr(dot + 1));
    return prop && prop->IsWritable() ? prop : nullptr;
}

void SetOrd(TObject* object, std::string_view path, int64_t value) {
    TObject* owner = nullptr;
    // A property that takes no ordinal value is left alone as well.
    if (const TPropInfo* prop = Resolve(object, path, owner); prop && prop->SetOrd)
        SetOrdProp(*owner, *prop, value);
}

// An empty text (a scheme value never assigned) leaves the property alone.
void SetText(TObject* object, std::string_view path, std::string_view text) {
    if (text.empty())
        return;
    TObject* owner = nullptr;
    if (const TPropInfo* prop = Resolve(object, path, owner))
        SetPropText(*owner, *prop, text);
}

void EditStyling(TObject* c, const TColourScheme& s) {
    SetOrd(c, "BorderColor", s.EditBorderColour);
    SetOrd(c, "BorderColorHot", s.HotBorderColour);
    SetOrd(c, "Color", s.EditColour);
    SetOrd(c, "ColorEditing", s.EditColourEditing);
    SetOrd(c, "Font.Color", s.EditFontColour);
}

void GridStyling(TObject* c, const TColourScheme& s, bool titleFont) {
    TObject* owner = nullptr;
    // The height is read first and written back last, so the font and style changes between cannot
    // leave the rows at another height. A grid without the property skips both steps.
    const TPropInfo* rowHeight = Resolve(c, "DefaultRowHeight", owner);
    const int64_t saved = rowHeight ? GetOrdProp(*owner, *rowHeight) : 0;
    SetOrd(c, "Flat", 1);
    SetOrd(c, "Ctl3D", 0);
    // Turned off so that the grid keeps its own font colour when ApplyColourScheme changes the
    // form's font at the end.
    SetOrd(c, "ParentFont", 0);
    SetOrd(c, "Color", s.GridColour);
    SetOrd(c, "Font.Color", s.GridFontColour);
    if (titleFont)
        SetOrd(c, "TitleFont.Color", s.TitleFontColour);
    SetOrd(c, "GridStyle.Title.ColorFrom", s.GradientFrom);
    SetOrd(c, "GridStyle.Title.ColorTo", s.GradientTo);
    SetText(c, "GridStyle.Title.Direction", "fdTopToBottom");
    SetOrd(c, "GridStyle.Highlighting.Selected.Color", s.SelectedColour);
    SetOrd(c, "GridStyle.Highlighting.Selected.FontColor", s.SelectedFontColour);
    SetOrd(c, "GridStyle.Highlighting.Active.Color", s.ActiveColour);
    SetOrd(c, "GridStyle.Highlighting.Active.FontColor", s.ActiveFontColour);
    if (rowHeight)
        SetOrdProp(*owner, *rowHeight, saved);
}

// Compares exactly, so the listed names must be in lower case like the class name they are tested
// against.
bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (name == n)
            return true;
    return false;
}

}  // namespace

// Accepts null, which Follow returns for a control without that style. The two text values are
// skipped when empty, whereas colours and transparency are written whatever they hold.
void ApplyStyleRecord(TObject* style, const RBtnStyle& r) {
    if (!style)
        return;
    SetOrd(style, "BorderColor", r.BorderColor);
    SetText(style, "BorderStyle", r.BorderStyle);
    SetOrd(style, "ColorFrom", r.ColorFrom);
    SetOrd(style, "ColorTo", r.ColorTo);
    SetText(style, "Direction", r.Direction);
    SetOrd(style, "SolidColor", r.SolidColor);
    SetOrd(style, "Transparent", r.Transparent ? 1 : 0);
    SetOrd(style, "FontColor", r.FontColor);
}

void ApplyColourScheme(TWinControl* form) {
    if (!form)
        return;
    const TColourScheme& s = ColourScheme;
    // Covers the components in the form's own list; those owned by another component, such as a
    // frame, are not reached from here.
    for (int32_t i = 0; i < form->ComponentCount(); ++i) {
        TComponent* c = form->Components(i);
        // The exact class name counts, not the ancestry: a descendant of a listed class is passed
        // over unless it has an entry of its own.
        const std::string name = LowerCase(c->ClassType().ClassName());
        if (name == "tlabel") {
            SetOrd(c, "Transparent", 1);
        } else if (name == "tkwmdbgrid") {
            GridStyling(c, s, true);
        } else if (name == "tkwmstringgrid") {
            // Same styling as the data grid except for the title font, which is left out.
            GridStyling(c, s, false);
        } else if (name == "tdbgradlabel") {
            SetOrd(c, "BeginColor", s.GradientFrom);
            SetOrd(c, "EndColor", s.GradientTo);
            SetText(c, "GradientStyle", "gsVertical");
            SetOrd(c, "TxtHiliteClr", 0xC0C0C0);
        } else if (IsOneOf(name, {"tkwmbutton", "tkwmdbbutton", "tkwmpgbutton"})) {
            SetOrd(c, "CornerRounding", s.ButtonCornerRounding);
            ApplyStyleRecord(Follow(c, "StyleUp"), s.ButtonUp);
            ApplyStyleRecord(Follow(c, "StyleOver"), s.ButtonOver);
            ApplyStyleRecord(Follow(c, "StyleDown"), s.ButtonDown);
        } else if (name == "tkwmpageholder") {
            SetOrd(c, "Color", s.FormColour);
            SetOrd(c, "Settings.Color", s.FormColour);
            ApplyStyleRecord(Follow(c, "TabUp"), s.TabUp);
            ApplyStyleRecord(Follow(c, "TabOver"), s.TabOver);
            ApplyStyleRecord(Follow(c, "TabActive"), s.TabActive);
            ApplyStyleRecord(Follow(c, "TabFixedUp"), s.TabFixedUp);
        } else if (name == "tpanel") {
            // The panel gets no colour of its own but follows its parent, and so picks up the form
            // colour set after the loop.
            SetOrd(c, "ParentColor", 1);
        } else if (IsOneOf(name, {"tlucalc", "tludbcalc", "tluimage", "tludbimage", "tlucolour",
                                  "tlucomponent", "tlufindinfile", "tludatabase", "tluxref",
                                  "tludatetime", "tludbdatetime"})) {
            SetOrd(c, "ButtonColor", s.LookupButtonColour);
            SetOrd(c, "ButtonGradientTo", s.LookupButtonGradientTo);
            SetOrd(c, "ButtonColorHot", s.LookupButtonHotColour);
            // Lookups are edits with a button, so they share the edit colours after getting their
            // button colours.
            EditStyling(c, s);
        } else if (IsOneOf(name, {"tkwmedit", "tkwmdbedit", "tkwmspelledit", "tkwmspelldbedit",
                                  "tkwmmemo", "tkwmdbmemo", "tkwmspellmemo", "tkwmspelldbmemo",
                                  "tkwmdbpno"})) {
            EditStyling(c, s);
        } else if (name == "tdbctrlgrid") {
            SetOrd(c, "Color", s.GridColour);
            SetOrd(c, "SelectedColor", s.SelectedColour);
            SetOrd(c, "Font.Color", s.GridFontColour);
        } else if (name == "tadvstringgrid") {
            // The overall look is set before the single colours, so that the scheme's values are
            // the last ones written.
            SetText(c, "Look", "glXP");
            SetOrd(c, "ControlLook.FixedGradientFrom", s.GradientFrom);
            SetOrd(c, "ControlLook.FixedGradientTo", s.GradientTo);
            SetOrd(c, "ControlLook.FixedGradientMirrorFrom", s.GradientMirrorFrom);
            SetOrd(c, "ControlLook.FixedGradientMirrorTo", s.GradientMirrorTo);
            SetText(c, "ControlLook.ControlStyle", "csFlat");
            SetOrd(c, "FixedFont.Color", s.TitleFontColour);
            SetOrd(c, "SelectionColor", s.SelectedColour);
            SetOrd(c, "SelectionTextColor", s.SelectedFontColour);
            SetOrd(c, "Color", s.GridColour);
            SetOrd(c, "GridLineColor", s.GridLineColour);
            SetOrd(c, "GridFixedLineColor", s.FixedLineColour);
            SetOrd(c, "Font.Color", s.GridFontColour);
        }
    }
    // Being posted, it is handled after this function has returned, when the form's own colours
    // below are in place too.
    PostMessage(form, WM_COLOURSCHEMEAPPLIED, 0, 0);
    // Set after the components, so controls switched to their parent's colour in the loop follow
    // this change.
    form->SetColor(s.FormColour);
    form->Font()->SetColor(s.FormFontColour);
}
