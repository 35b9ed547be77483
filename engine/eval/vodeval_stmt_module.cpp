// The statement handlers of modules, text filters, word generators and
// migrators (CREATE, ALTER, DROP, RENAME), SET MIGRATOR and MIGRATE
// DATABASE. The session (or, for MIGRATE, the current database) makes the
// checks and the changes; a handler evaluates the clauses into the object
// between Begin and End, runs Cancel after any failure, and logs the
// failure once under its operation code.

#include <functional>
#include <memory>

#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/eval/vodeval_stmtservices_modules.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"

using namespace vodstmthandler;

namespace {

namespace op {
// For objects with four verbs only the CREATE code is listed; InstallKind adds the offsets below
// to get the others. SetMigrator and MigrateDatabase are used as they stand.
constexpr int32_t CreateModule = 20;
constexpr int32_t SetMigrator = 50;
constexpr int32_t MigrateDatabase = 54;
// Each kind takes four codes in a row: text filters 100 to 103, word generators 110 to 113 and
// migrators 114 to 117. The last two ranges touch, so neither a further verb for generators nor
// another kind fits between them.
constexpr int32_t CreateTextFilter = 100;
constexpr int32_t CreateWordGenerator = 110;
constexpr int32_t CreateMigrator = 114;
// CREATE, ALTER, DROP and RENAME follow each other.
constexpr int32_t Alter = 1;
constexpr int32_t Drop = 2;
constexpr int32_t Rename = 3;
}  // namespace op

// The placeholder takes the module's path, not its name.
constexpr char kNotAModule[] = "The module %s is not a valid VadorirOR module";

// A missing item reads as an empty name; the static string keeps the returned reference valid.
const std::string& NameAt(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// The operations used here belong to an extended session interface that not every session has. The
// handlers call this inside Logged, so the refusal is logged like other failures, and before
// Begin, so there is nothing to cancel.
TVODModuleStatementSession& Modules(TVODStatementSession& session, const TVODExprToken& statement) {
    auto* modules = dynamic_cast<TVODModuleStatementSession*>(&session);
    if (!modules)
        RaiseStatementError(statement, "the statement needs a local session");
    // Reached with a valid pointer only because RaiseStatementError does not return.
    return *modules;
}

// A null clause leaves the description alone, which lets ALTER omit it. Taking the common base
// class lets all four kinds of object share this.
void ApplyDescription(TVODLocalExprEvaluator& evaluator, TVODExprToken* clause,
                      TVODConfigObject& object) {
    if (clause)
        object.SetDescription(TextOf(evaluator, *clause));
}

// PATH, DESCRIPTION, then the library must answer a kind it accepts.
void ApplyModuleClauses(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement,
                        TVODModule& module) {
    // ALTER MODULE without a path keeps the one the module has; the kind is still checked
    // afterwards.
    if (TVODExprToken* path = statement.Item(1))
        module.SetPath(TextOf(evaluator, *path));
    ApplyDescription(evaluator, statement.Item(2), module);
    // Must follow SetPath, since the answer depends on the library at the new path. The error is
    // raised inside the caller's try block, so Cancel runs and the module is not completed.
    if (module.GetModuleKind() == vodmodule::AnyKind)
        module.RaiseModuleError(ComposeMessage(kNotAModule, {module.Path()}));
}

// The module named at item of the statement, which must accept kind.
TVODModule& ModuleOfKind(TVODStatementSession& session, const TVODExprToken& statement,
                         int32_t item, int32_t kind) {
    // The cast relies on the Modules list holding nothing but TVODModule objects.
    auto& module = *static_cast<TVODModule*>(
        session.GetConfiguration().Modules().FindByName(NameAt(statement, item), true));
    // Checked before the module is handed back, so a module of the wrong kind raises its error
    // before any SetModule call is made with it.
    module.CheckModuleKind(kind);
    return module;
}

// Registers CREATE, ALTER, DROP and RENAME of one kind of object. create
// and alter fill the object between Begin and End.
template <class T, class Ops, class Fill>
void InstallKind(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                 int32_t objectKind, int32_t createCode, Ops ops, Fill create, Fill alter) {
    // Copied as a pointer into each handler. The operations table and the fill functions are
    // copied as well, because the handlers run long after this call has ended.
    TVODStatementSession* s = &session;
    // Used only while registering, so capturing by reference is enough here.
    auto entry = [&](uint8_t verb) {
        return TVODLocalExprEvaluator::GetStatementEntry(verb, objectKind);
    };
    evaluator.SetStatementHandler(
        entry(estCreate), [s, ops, create, createCode](TVODExprToken& statement) {
            return Logged(*s, createCode, [&] {
                // The session is asked for again at each run of the statement, not once when the
                // handlers are installed, so installing works for any session and only running the
                // statement can be refused.
                TVODModuleStatementSession& m = Modules(*s, statement);
                // Stands before the try block: when Begin throws there is no object yet and Cancel
                // is not run.
                std::unique_ptr<T> object = (m.*ops.BeginCreate)(NameAt(statement, 0));
                try {
                    // Both the fill and End are covered by the same try block, so a rejection by
                    // End is undone in the same way as a bad clause.
                    create(statement, *object);
                    (m.*ops.EndCreate)(object);
                } catch (...) {
                    (m.*ops.CancelCreate)(object);
                    throw;
                }
            });
        });
    evaluator.SetStatementHandler(entry(estAlter),
                                  [s, ops, alter, createCode](TVODExprToken& statement) {
                                      // For word generators, for instance, this logs under 110 + 1
                                      // = 111.
                                      return Logged(*s, createCode + op::Alter, [&] {
                                          TVODModuleStatementSession& m = Modules(*s, statement);
                                          // The object stays with the session; the handler only
                                          // borrows it until EndAlter or CancelAlter.
                                          T* object = (m.*ops.BeginAlter)(NameAt(statement, 0));
                                          try {
                                              alter(statement, *object);
                                              (m.*ops.EndAlter)(*object);
                                          } catch (...) {
                                              (m.*ops.CancelAlter)(object);
                                              throw;
                                          }
                                      });
                                  });
    // Dropping is a single session call, with no object to fill and so no Begin, End or Cancel.
    evaluator.SetStatementHandler(entry(estDrop), [s, ops, createCode](TVODExprToken& statement) {
        return Logged(*s, createCode + op::Drop,
                      [&] { (Modules(*s, statement).*ops.Drop)(NameAt(statement, 0)); });
    });
    // Item 0 is the present name and item 1 the new one.
    evaluator.SetStatementHandler(entry(estRename), [s, ops, createCode](TVODExprToken& statement) {
        return Logged(*s, createCode + op::Rename, [&] {
            (Modules(*s, statement).*ops.Rename)(NameAt(statement, 0), NameAt(statement, 1));
        });
    });
}

// The session operations of one kind.
template <class T>
struct TKindOps {
    using S = TVODModuleStatementSession;
    // The fields are filled by position in InstallModuleHandlers, so their order must not change
    // without changing the four lists there.
    std::unique_ptr<T> (S::*BeginCreate)(const std::string&);
    // Takes the owning pointer by reference, so the session can move the object out of it. This
    // field and CancelCreate have the same type: swapping the two in a list would compile and go
    // unnoticed.
    void (S::*EndCreate)(std::unique_ptr<T>&);
    void (S::*CancelCreate)(std::unique_ptr<T>&);
    T* (S::*BeginAlter)(const std::string&);
    // Takes a reference while CancelAlter takes a pointer, so mixing up these two does not
    // compile.
    void (S::*EndAlter)(T&);
    void (S::*CancelAlter)(T*);
    void (S::*Drop)(const std::string&);
    void (S::*Rename)(const std::string&, const std::string&);
};

using S = TVODModuleStatementSession;

}  // namespace

// The four kinds differ only in their operations table and fill functions; the shared sequence of
// steps is in InstallKind. The two statements without an object kind are registered at the end.
void InstallModuleHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    using ModuleFill = std::function<void(TVODExprToken&, TVODModule&)>;
    // Create and alter share one template parameter, Fill, while two lambdas never have the same
    // type; wrapping both in std::function gives them a common one.
    InstallKind<TVODModule>(
        evaluator, session, eokModule, op::CreateModule,
        TKindOps<TVODModule>{&S::BeginCreateModule, &S::EndCreateModule, &S::CancelCreateModule,
                             &S::BeginAlterModule, &S::EndAlterModule, &S::CancelAlterModule,
                             &S::DropModule, &S::RenameModule},
        ModuleFill([e](TVODExprToken& statement, TVODModule& module) {
            ApplyModuleClauses(*e, statement, module);
        }),
        ModuleFill([e](TVODExprToken& statement, TVODModule& module) {
            // The library of the old path is let go before the new one is
            // asked for its kind.
            if (module.LoadCount() > 0)
                module.Unload();
            ApplyModuleClauses(*e, statement, module);
        }));

    using FilterFill = std::function<void(TVODExprToken&, TVODTextFilter&)>;
    InstallKind<TVODTextFilter>(
        evaluator, session, eokTextFilter, op::CreateTextFilter,
        TKindOps<TVODTextFilter>{&S::BeginCreateTextFilter, &S::EndCreateTextFilter,
                                 &S::CancelCreateTextFilter, &S::BeginAlterTextFilter,
                                 &S::EndAlterTextFilter, &S::CancelAlterTextFilter,
                                 &S::DropTextFilter, &S::RenameTextFilter},
        FilterFill([e, s](TVODExprToken& statement, TVODTextFilter& filter) {
            // Items 1 and 2 are required for CREATE, as the type is read without a test and the
            // module is looked up by name.
            filter.SetFilterType(TextOf(*e, *statement.Item(1)));
            filter.SetModule(&ModuleOfKind(*s, statement, 2, vodmodule::TextFilter));
            ApplyDescription(*e, statement.Item(3), filter);
        }),
        FilterFill([e](TVODExprToken& statement, TVODTextFilter& filter) {
            // ALTER changes the description only; type and module stay as created. The description
            // is item 3 here too, so both statements share one item layout.
            ApplyDescription(*e, statement.Item(3), filter);
        }));

    using GeneratorFill = std::function<void(TVODExprToken&, TVODWordGenerator&)>;
    InstallKind<TVODWordGenerator>(
        evaluator, session, eokWordGenerator, op::CreateWordGenerator,
        TKindOps<TVODWordGenerator>{&S::BeginCreateWordGenerator, &S::EndCreateWordGenerator,
                                    &S::CancelCreateWordGenerator, &S::BeginAlterWordGenerator,
                                    &S::EndAlterWordGenerator, &S::CancelAlterWordGenerator,
                                    &S::DropWordGenerator, &S::RenameWordGenerator},
        GeneratorFill([e, s](TVODExprToken& statement, TVODWordGenerator& generator) {
            // A word generator has no type, so its module is item 1 and its description item 2,
            // one place earlier than for a text filter.
            generator.SetModule(&ModuleOfKind(*s, statement, 1, vodmodule::WordGenerator));
            ApplyDescription(*e, statement.Item(2), generator);
        }),
        GeneratorFill([e](TVODExprToken& statement, TVODWordGenerator& generator) {
            // The module cannot be changed by ALTER; a module named in the statement would not be
            // read here.
            ApplyDescription(*e, statement.Item(2), generator);
        }));

    using MigratorFill = std::function<void(TVODExprToken&, TVODMigrator&)>;
    InstallKind<TVODMigrator>(
        evaluator, session, eokMigrator, op::CreateMigrator,
        TKindOps<TVODMigrator>{&S::BeginCreateMigrator, &S::EndCreateMigrator,
                               &S::CancelCreateMigrator, &S::BeginAlterMigrator,
                               &S::EndAlterMigrator, &S::CancelAlterMigrator, &S::DropMigrator,
                               &S::RenameMigrator},
        MigratorFill([e, s](TVODExprToken& statement, TVODMigrator& migrator) {
            // The module must accept the migrator kind; otherwise the error leaves the new
            // migrator to CancelCreate.
            migrator.SetModule(&ModuleOfKind(*s, statement, 1, vodmodule::Migrator));
            ApplyDescription(*e, statement.Item(2), migrator);
        }),
        MigratorFill([e](TVODExprToken& statement, TVODMigrator& migrator) {
            ApplyDescription(*e, statement.Item(2), migrator);
        }));

    // This statement names no kind of object, hence the 0 in the entry.
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estSetMigrator, 0),
                                  [s](TVODExprToken& statement) {
                                      return Logged(*s, op::SetMigrator, [&] {
                                          Modules(*s, statement).SetMigrator(NameAt(statement, 0));
                                      });
                                  });

    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estMigrate, 0), [e, s](TVODExprToken& statement) {
            return Logged(*s, op::MigrateDatabase, [&] {
                // Migration is an ability of some databases only, so it is tested on the current
                // database at each run. No session interface is needed, unlike for the other
                // statements.
                auto* database =
                    dynamic_cast<TVODMigrateStatementDatabase*>(&CurrentDatabase(*e, statement));
                if (!database)
                    RaiseStatementError(statement, "the statement needs a local database");
                TVODMigrateStatementDatabase::TParams params;
                // Both the list and its single items may be null; these are skipped, and the
                // remaining parameters keep their written order.
                if (TVODExprToken* list = statement.Item(1))
                    for (int32_t i = 0; i < list->ItemCount(); ++i)
                        if (TVODExprToken* parameter = list->Item(i))
                            params.emplace_back(parameter->Left()->Name, parameter->Right());
                // The values go along as the right-hand tokens without being evaluated here, so
                // the statement must stay alive during the call. Item 2 counts by presence alone.
                database->MigrateDatabase(NameAt(statement, 0), params,
                                          statement.Item(2) != nullptr);
            });
        });
}
