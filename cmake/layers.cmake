# The layers of the system and what each may use. Every folder below is one
# static library; a layer links exactly the layers listed for it, and the
# layering check refuses any #include that reaches outside that list.
#
# Format: LAYER_<target>_DIR is the source folder, LAYER_<target>_DEPS the
# layers it may call directly (what they may call is allowed through them).

set(VOD_LAYERS
  platform_rtl platform_os platform_db platform_ui platform_spell
  engine_foundation engine_storage engine_catalog engine_sql engine_eval
  engine_session engine_exec engine_components
  controls querygen app)

set(LAYER_platform_rtl_DIR        platform/rtl)
set(LAYER_platform_rtl_DEPS       "")
set(LAYER_platform_os_DIR         platform/os)
set(LAYER_platform_os_DEPS        platform_rtl)
set(LAYER_platform_db_DIR         platform/db)
set(LAYER_platform_db_DEPS        platform_rtl)
set(LAYER_platform_ui_DIR         platform/ui)
set(LAYER_platform_ui_DEPS        platform_db platform_rtl)
set(LAYER_platform_spell_DIR      platform/spell)
set(LAYER_platform_spell_DEPS     platform_ui platform_rtl)

set(LAYER_engine_foundation_DIR   engine/foundation)
set(LAYER_engine_foundation_DEPS  platform_os platform_rtl)
set(LAYER_engine_storage_DIR      engine/storage)
set(LAYER_engine_storage_DEPS     engine_foundation)
set(LAYER_engine_catalog_DIR      engine/catalog)
set(LAYER_engine_catalog_DEPS     engine_storage)
set(LAYER_engine_sql_DIR          engine/sql)
set(LAYER_engine_sql_DEPS         engine_catalog)
set(LAYER_engine_eval_DIR         engine/eval)
set(LAYER_engine_eval_DEPS        engine_sql)
set(LAYER_engine_session_DIR      engine/session)
set(LAYER_engine_session_DEPS     engine_eval)
set(LAYER_engine_exec_DIR         engine/exec)
set(LAYER_engine_exec_DEPS        engine_session)
set(LAYER_engine_components_DIR   engine/components)
set(LAYER_engine_components_DEPS  engine_exec platform_db)

set(LAYER_controls_DIR            controls)
set(LAYER_controls_DEPS           platform_spell platform_ui platform_db platform_rtl)
set(LAYER_querygen_DIR            querygen)
set(LAYER_querygen_DEPS           controls engine_components platform_ui platform_db platform_rtl)
set(LAYER_app_DIR                 app)
set(LAYER_app_DEPS                querygen)

# Every layer reachable from LAYER (itself included), in OUT.
function(vod_layer_closure layer out)
  set(seen "")
  set(todo ${layer})
  while(todo)
    list(POP_FRONT todo current)
    if(NOT current IN_LIST seen)
      list(APPEND seen ${current})
      list(APPEND todo ${LAYER_${current}_DEPS})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
