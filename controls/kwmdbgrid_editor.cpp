// How TkwmDBGrid prepares its cell editor for a cell: the column's editor
// parameters copied into the editor's working copy, an editor kind chosen by
// field type when the column has none, and whether the cell may be edited
// and its picker opens at once.

#include "controls/kwmdbgrid.h"
#include "platform/db/dataset.h"

namespace {
// Whether the grid's AEFieldList lets a field of this type be edited.
bool Covers(TAEFields list, TFieldType type) {
    // The aefAll test comes before the switch, so it also admits types that have no case below,
    // such as ftBoolean or ftAutoInc; without it they end in default and are refused.
    if (list.Contains(aefAll))
        return true;
    switch (type) {
        case ftString:
            return list.Contains(aefString);
        case ftFixedChar:
            return list.Contains(aefFixedChar);
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
            return list.Contains(aefInteger);
        case ftFloat:
        case ftCurrency:
            return list.Contains(aefFloat);
        case ftBCD:
            return list.Contains(aefBCD);
        case ftMemo:
        case ftFmtMemo:
            return list.Contains(aefMemo);
        case ftDate:
            return list.Contains(aefDate);
        case ftTime:
            return list.Contains(aefTime);
        case ftDateTime:
            return list.Contains(aefDateTime);
        default:
            return false;
    }
}

// The glyph a field shows instead of its text (-1: none).
int32_t GlyphKind(TField* f) {
    // Null is tested before the type, so an empty blob or memo yields -1 and does not block the
    // editor in CanEditShow.
    if (f->IsNull())
        return -1;
    // A modifiable field with both text handlers has a readable, writable text form, so it counts
    // as text even when its type is a blob.
    if (f->CanModify() && f->OnGetText && f->OnSetText)
        return -1;
    switch (f->DataType()) {
        case ftBlob:
        case ftBytes:
        case ftVarBytes:
        case ftTypedBinary:
            return 0;
        case ftMemo:
        case ftFmtMemo:
            return 1;
        case ftGraphic:
            return 2;
        default:
            return -1;
    }
}
}  // namespace

// A memo ignores display-text writes, so text typed into a memo cell is
// written whole, as the editor does when it loses the focus; otherwise a
// record posted while the editor holds typed text would drop it.
void TkwmDBGrid::UpdateData() {
    TkwmDBCellEditor* editor = CellEditor();
    // CommitTypedBlob has to stay the last operand: it writes, and may do so only when the link is
    // modified and the editor's working copy still belongs to the selected field.
    if (DataLink()->Modified() && editor && editor->Params()->Field == SelectedField() &&
        editor->CommitTypedBlob()) {
        // The text is already in the field, so the mark is cleared and the base update is skipped;
        // any other case goes to the base.
        DataLink()->Modified(false);
        return;
    }
    TDBGrid::UpdateData();
}

// CellClick compares prepareRuns_ before and after ShowEditor to learn whether a preparation took
// place, then reads its answer from lastPrepared_. The answer is reset first, so an exception in
// the preparation leaves false and not the previous cell's result.
bool TkwmDBGrid::PrepareCellEditor(TkwmDBColumn* column) {
    ++prepareRuns_;
    lastPrepared_ = false;
    lastPrepared_ = DoPrepareCellEditor(column);
    return lastPrepared_;
}

// Works on two parameter sets: cp belongs to the column and persists, ep is the editor's working
// copy for this cell. General settings are copied first, a missing editor kind is chosen and
// stored in cp, the settings of that kind are copied, and last the auto-edit type and
// OnGetEditParams decide. True means the cell is editable and eoAutoEditDropDown is set.
bool TkwmDBGrid::DoPrepareCellEditor(TkwmDBColumn* column) {
    TkwmDBCellEditor* editor = CellEditor();
    if (!editor) {
        editorCell_ = {-1, -1};
        return false;
    }
    // A row above the data, such as row 0 with one title row, has no cell to edit, so the editor
    // is left as it is.
    if (Row() < TitleOffset())
        return false;
    editorCell_ = {Col(), Row()};
    editor->SetColorEditing(gridLineColour_);
    TkwmDBEditParams* ep = editor->Params();
    TField* field = column ? column->Field() : nullptr;
    // Provisional: the answer worked out at the end replaces it, unless the method returns early
    // for want of a field or of column parameters.
    ep->Editable = field != nullptr;
    if (addictSpell_)
        addictSpell_->RemoveControl(editor);

    // A null memo opens with an empty editor, whatever Text() would return for it.
    const bool nullMemo = field && field->DataType() == ftMemo && field->IsNull();
    editor->SetText(field && !nullMemo ? field->Text() : std::string());
    TkwmDBEditParams* cp = column ? column->EditorParams() : nullptr;
    ep->OnEditResult = column ? column->OnEditResult : nullptr;
    ep->Field = field;
    ep->Spell = addictSpell_;
    if (cp) {
        ep->SetCellEditor(cp->CellEditor());
        ep->SetAllowedInput(cp->AllowedInput());
        ep->SetAutoEditType(cp->AutoEditType());
    }
    ep->ColumnWidth = column ? column->Width() : 0;
    if (!field || !cp)
        return false;

    // The choice is written to the column, so it is made once: at the next opening the kind is no
    // longer kwmEdDefault. Types without a case keep kwmEdDefault and pass through here each time.
    if (cp->CellEditor() == kwmEdDefault) {
        switch (field->DataType()) {
            case ftUnknown:
            case ftString:
            case ftFixedChar:
                cp->SetCellEditor(kwmEdAlpha);
                cp->Simple()->SetCharCase(ecNormal);
                cp->Simple()->SetEnableSpelling(addictSpell_ != nullptr);
                // The column keeps what its first preparation chose, so
                // every later opening takes typed keys too.
                if (cp->AllowedInput() != akpIgnore)
                    cp->SetAllowedInput(akpAllow);
                cp->SetAutoEditType(kwmAETAlways);
                // ep received these two settings before the column's values changed just above, so
                // they are copied again; otherwise the first opening would behave differently from
                // later ones.
                ep->SetAllowedInput(cp->AllowedInput());
                ep->SetAutoEditType(cp->AutoEditType());
                break;
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
            case ftLargeint:
                cp->SetCellEditor(kwmEdNumeric);
                cp->Numbers()->SetIsInteger(true);
                cp->Numbers()->SetPositives(true);
                cp->Numbers()->SetNegatives(true);
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                cp->SetCellEditor(kwmEdNumeric);
                cp->Numbers()->SetIsInteger(false);
                cp->Numbers()->SetPositives(true);
                cp->Numbers()->SetNegatives(true);
                cp->Numbers()->SetDecimals(2);
                break;
            case ftDate:
                cp->SetCellEditor(kwmEdDateTime);
                cp->DateTime()->SetKind(kwmkDate);
                cp->DateTime()->SetSkipWeekends(false);
                break;
            case ftTime:
                cp->SetCellEditor(kwmEdDateTime);
                cp->DateTime()->SetKind(kwmkTime);
                break;
            case ftDateTime:
                cp->SetCellEditor(kwmEdDateTime);
                cp->DateTime()->SetKind(kwmkDateTime);
                cp->DateTime()->SetSkipWeekends(false);
                break;
            case ftMemo:
                cp->SetCellEditor(kwmEdMemo);
                cp->Simple()->SetCharCase(ecNormal);
                cp->Simple()->SetEnableSpelling(true);
                break;
            default:
                break;
        }
    }
    // Repeated because the switch above may have replaced kwmEdDefault after the first copy.
    ep->SetCellEditor(cp->CellEditor());

    editor->SetButtonWanted(true);
    switch (cp->CellEditor()) {
        case kwmEdDateTime:
            ep->DateTime()->SetKind(cp->DateTime()->Kind());
            ep->DateTime()->SetSkipWeekends(cp->DateTime()->SkipWeekends());
            break;
        case kwmEdNumeric:
            ep->Numbers()->Assign(cp->Numbers());
            break;
        case kwmEdLookup:
            ep->SetMultiDelim(cp->MultiDelim());
            ep->Lookup()->Assign(cp->Lookup());
            break;
        case kwmEdAlpha:
        case kwmEdMemo: {
            ep->Simple()->Assign(cp->Simple());
            const bool spelling = cp->Simple()->EnableSpelling() && addictSpell_;
            // A plain text cell needs the button only to start a spelling check by hand, so it has
            // none without a checker or when live spelling is on. A memo keeps the button set
            // above.
            if (cp->CellEditor() == kwmEdAlpha)
                editor->SetButtonWanted(spelling && !addictSpell_->LiveSpelling());
            // Paired with the RemoveControl call near the top, which unregisters the editor before
            // each new cell is set up.
            if (spelling)
                addictSpell_->AddControl(editor);
            break;
        }
        case kwmEdMultiPick:
            ep->SetMultiDelim(cp->MultiDelim());
            ep->PickItems = column->PickList();
            ep->Images = images_;
            break;
        case kwmEdPickList:
            ep->PickItems = column->PickList();
            ep->PickList()->Assign(cp->PickList());
            break;
        case kwmEdProg:
            ep->EditProg = column->EditProg;
            break;
        default:
            break;
    }
    // An undecided setting becomes akpIgnore in the working copy only; the column keeps
    // akpDefault.
    if (ep->AllowedInput() == akpDefault)
        ep->SetAllowedInput(akpIgnore);

    bool editable = false;
    switch (ep->AutoEditType()) {
        case kwmAETAlways:
            editable = true;
            break;
        // The grid's field list decides here: a list holding just aefInteger admits ftWord but
        // refuses ftDate.
        case kwmAETField:
            editable = Covers(aeFieldList_, field->DataType());
            break;
        case kwmAETNever:
            editable = false;
            break;
    }
    bool cont = editable;
    // cont enters the handler holding the grid's own answer and is read back afterwards, so the
    // handler has the last word.
    if (OnGetEditParams) {
        TkwmDBColumn* editColumn = column;
        OnGetEditParams(this, editColumn, Col(), Row(), ep, cont);
    }
    ep->Editable = cont;
    // Editable and the result can differ. Without eoAutoEditDropDown an editable cell still
    // returns false and the editor is hidden here, and showing it is left to the base grid once
    // CanEditShow agrees.
    const bool result = cont && exOptions_.Contains(eoAutoEditDropDown);
    if (!result) {
        editorCell_ = {-1, -1};
        editor->SetButtonWanted(false);
        editor->SetColorEditing(gridStyle_->Highlighting()->Selected()->Color());
        editor->Hide();
    }
    return result;
}

bool TkwmDBGrid::CanEditShow() const {
    bool answer = TDBGrid::CanEditShow();
    auto* self = const_cast<TkwmDBGrid*>(this);
    const int32_t index = SelectedIndex();
    TColumn* column = index >= 0 ? Columns()->Items(index) : nullptr;
    TField* f = column ? column->Field() : nullptr;
    if (FieldCount() > 0 && f) {
        // From here on each test can only withdraw the base grid's permission, never grant it.
        answer = answer && !column->ReadOnly();
        if (DataLink()->Active() && exOptions_.Contains(eoShowGlyphs) && GlyphKind(f) >= 0)
            answer = false;
        if (IsCheckBoxColumn(column))
            answer = false;
        if (index < FixedCols())
            answer = false;
        if (f->DataType() == ftAutoInc)
            answer = false;
    }
    // Preparing only a hidden editor keeps SetText from reloading the field over text being typed.
    // The result is ignored, since without the drop-down option it is false in any case.
    if (answer && CellEditor() && !exOptions_.Contains(eoAutoEditDropDown) &&
        !CellEditor()->Visible())
        self->PrepareCellEditor(dynamic_cast<TkwmDBColumn*>(column));
    return answer;
}

void TkwmDBGrid::ShowEditor() {
    // Must be read before the base call, which may create the editor.
    const bool existed = CellEditor() != nullptr;
    TDBGrid::ShowEditor();
    TkwmDBCellEditor* editor = CellEditor();
    if (existed || editor == nullptr || !editor->Visible())
        return;
    // CanEditShow found no editor to prepare: the first one is made only
    // now. Without the drop-down option CanEditShow prepares an editor that
    // is not shown yet, so it is shown once more; with it, the editor is
    // prepared where it stands (and hides when the cell is not editable).
    if (!exOptions_.Contains(eoAutoEditDropDown)) {
        // CanEditShow prepares only an editor that is not visible, so it has to be hidden before
        // the second call.
        editor->Hide();
        TDBGrid::ShowEditor();
    } else if (SelectedIndex() >= 0) {
        PrepareCellEditor(GetColumns()->GetColumn(SelectedIndex()));
    }
}
