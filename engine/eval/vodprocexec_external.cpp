// External routines: a procedure or function whose body is a routine of a
// plug-in module of the external-routines kind. A call loads the module
// (checking its kind), opens an instance, hands the parameter list to
// CallVODRoutine, reads the output values back, and closes and unloads
// again whatever happened.

#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_privileges.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodprocexec.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtextconv.h"

namespace vodproc {

namespace {

std::unique_ptr<TVODParamValue> ParamValueOf(const TVODRoutineParam& declared) {
    auto value = std::make_unique<TVODParamValue>();
    value->Name = declared.Name();
    value->ParamMode = declared.Mode();
    value->SetDataType(declared.DataType());
    value->SetSubType(declared.SubType());
    value->SetLength(declared.Length());
    value->SetScale(declared.Scale());
    value->SetCollation(declared.Collation());
    value->SetNull(true);
    return value;
}

// Calls the routine through its module, loaded and opened for this call
// only.
void CallModule(TVODRoutine& routine, TVODParamValues& params) {
    TVODConfig* config = ConfigOf(routine);
    if (!config)
        RaiseVODError(voderr::NotFound, voderr::NotFoundMsg, {"module", routine.ModuleName()});
    auto* module =
        static_cast<TVODModule*>(config->Modules().FindByName(routine.ModuleName(), true));
    module->Load(vodmodule::ExternalRoutines);
    try {
        TVODModuleHandle instance = module->OpenInstance();
        try {
            module->CallRoutine(instance, routine.Name(), params);
        } catch (...) {
            try {
                module->CloseInstance(instance);
            } catch (...) {
                // The call's own error is the one reported.
            }
            throw;
        }
        module->CloseInstance(instance);
    } catch (...) {
        module->Unload();
        throw;
    }
    module->Unload();
}

}  // namespace

std::unique_ptr<TVODParamValues> RoutineParamValues(const TVODRoutine& routine) {
    auto params = std::make_unique<TVODParamValues>();
    const TVODRoutineParams& declared = routine.Params();
    for (int32_t i = 0; i < declared.Count(); ++i)
        params->AddOwned(ParamValueOf(*declared.GetParam(i)));
    if (routine.IsFunction())
        params->AddOwned(ParamValueOf(routine.Result()));
    return params;
}

void CallExternalRoutine(TVODEvalSessionServices& session, TVODRoutine& routine,
                         const TVODExprToken& at, const std::vector<TVODValue*>& arguments,
                         const std::vector<TVODValue*>& outputs, TVODValue* result) {
    std::unique_ptr<TVODParamValues> params = RoutineParamValues(routine);
    const int32_t count = routine.Params().Count();
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < arguments.size(); ++i) {
        auto* param = static_cast<TVODParamValue*>(params->GetValue(i));
        if (arguments[i] && param->ParamMode != kParamModeOut)
            param->Assign(*arguments[i]);
    }
    try {
        TVODSystemUserScope system(session);
        CallModule(routine, *params);
    } catch (const EVODException& error) {
        // A call from procedural code names the routine at the call; a
        // prepared procedure reports the module's error as it is.
        if (at.Line <= 0)
            throw;
        throw EVODRoutineError(EVODException::CreateAtPosition(
            error.ErrorCode(),
            ComposeMessage(voderr::RoutineMsg, {routine.Name(), IntToText(at.Line),
                                                IntToText(at.Column), error.ErrorMsg()}),
            at.Line, at.Column));
    }
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < outputs.size(); ++i) {
        auto* param = static_cast<TVODParamValue*>(params->GetValue(i));
        if (outputs[i] &&
            (param->ParamMode == kParamModeOut || param->ParamMode == kParamModeInOut))
            outputs[i]->Assign(*param);
    }
    if (result && routine.IsFunction())
        result->Assign(*params->GetValue(count));
}

}  // namespace vodproc
