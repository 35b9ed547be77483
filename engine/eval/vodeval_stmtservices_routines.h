#pragma once
// What the handlers of the routine statements (CREATE, ALTER, DROP and
// RENAME of FUNCTION and PROCEDURE) ask of the database they run in: the
// same Begin, fill, End-or-Cancel split as the other definitions. function
// chooses between the function and the procedure lists.

#include <string>

class TVODRoutine;

class TVODRoutineStatementDatabase {
public:
    virtual ~TVODRoutineStatementDatabase() = default;

    virtual TVODRoutine* BeginCreateRoutine(bool function, const std::string& name) = 0;
    virtual void EndCreateRoutine(TVODRoutine* routine) = 0;
    virtual void CancelCreateRoutine(TVODRoutine* routine) = 0;
    virtual TVODRoutine* BeginAlterRoutine(bool function, const std::string& name) = 0;
    virtual void EndAlterRoutine(TVODRoutine* routine) = 0;
    virtual void CancelAlterRoutine(TVODRoutine* routine) = 0;
    virtual void DropRoutine(bool function, const std::string& name) = 0;
    virtual void RenameRoutine(bool function, const std::string& name,
                               const std::string& newName) = 0;
};
