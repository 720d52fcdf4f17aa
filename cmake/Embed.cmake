# embed_files_target(TARGET SYMBOL MODE FILES key=path...) : a static library holding the files.
function(embed_files_target target symbol mode)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  set(deps)
  foreach(pair ${ARGN})
    string(FIND "${pair}" "=" eq)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 path)
    list(APPEND deps ${path})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND embed_files ${out} ${symbol} ${mode} ${ARGN}
    DEPENDS embed_files ${deps} VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/include)
endfunction()
