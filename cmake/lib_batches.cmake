# The layers' sources can compile in batches (unity build), as the test
# files do: a source of the upper layers reads some 100 000 lines of headers
# before its own few hundred, and a batch reads them once for all its
# files. A batch of eight session sources takes under a third of the
# processor time of compiling them one by one.
#
# Names at namespace scope in a source (in an anonymous namespace or
# static) must therefore not collide with those of another source of the
# same layer, and a macro or a using-directive at file scope reaches the
# sources after it in its batch (so macros are undefined after use). The
# sources listed below still repeat such a name and compile
# on their own; renaming their helpers lets them join the batches.
#
# 1 compiles each source on its own.
set(VOD_LIB_BATCH_SIZE 8 CACHE STRING "Sources of a layer compiled together in one batch (1: each on its own)")

set(VOD_UNBATCHED_SOURCES
  controls/kwmmlpick.cpp
  controls/kwmpages_tabbar.cpp
  controls/lucode_datetime.cpp
  engine/catalog/vodconfig_constraints.cpp
  engine/catalog/vodconfig_indexes.cpp
  engine/catalog/vodconfig_layouts.cpp
  engine/catalog/vodconfig_root.cpp
  engine/catalog/vodconfig_schemaobj.cpp
  engine/catalog/vodconfig_selection.cpp
  engine/catalog/vodconfig_tables.cpp
  engine/catalog/vodconfig_triggers.cpp
  engine/catalog/vodconfig_users.cpp
  engine/catalog/vodconfig_views.cpp
  engine/eval/vodeval_stmt_index.cpp
  engine/eval/vodeval_stmt_table.cpp
  engine/eval/vodeval_stmt_trigger.cpp
  engine/eval/vodeval_stmt_view.cpp
  engine/eval/vodprocexec.cpp
  engine/eval/vodtablemgr_empty.cpp
  engine/eval/vodtablemgr_publish.cpp
  engine/eval/vodtablemgr_rows.cpp
  engine/exec/vodstatementmgr.cpp
  engine/foundation/vodvalue_convert.cpp
  engine/foundation/vodvalue_setters.cpp
  engine/session/vodlocaldatabasemgr_publish.cpp
  engine/session/vodlocaldatabasemgr_routines.cpp
  engine/session/vodlocaldatabasemgr_tables.cpp
  engine/session/vodlocaldatabasemgr_triggers.cpp
  engine/session/vodlocaldatabasemgr_views.cpp
  engine/session/vodlocalsessionmgr.cpp
  engine/session/vodlocalsessionmgr_databases.cpp
  engine/session/vodlocalsessionmgr_jobs.cpp
  engine/session/vodlocalsessionmgr_modules.cpp
  engine/session/vodlocalsessionmgr_stores.cpp
  engine/session/vodlocalsessionmgr_users.cpp
  engine/session/vodlocalstoremgr.cpp
  engine/session/vodmixed.cpp
  engine/session/vodscriptdebugger.cpp
  engine/sql/vodexpr_parse_ddl.cpp
  engine/sql/vodexpr_parse_ddl_table.cpp
  engine/sql/vodexpr_parse_proc.cpp
  engine/sql/vodexpr_valid.cpp
  engine/sql/vodexpr_valid_text.cpp
  engine/storage/vodchainfile.cpp
  engine/storage/vodindexnav_change.cpp
  engine/storage/vodindexpage.cpp
  engine/storage/vodrow_static.cpp
  querygen/kwmbrix_edit.cpp
)
