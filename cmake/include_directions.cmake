cmake_minimum_required(VERSION 3.20)
# Fails when a file of an engine module includes a header of a module it may not use.
# RULES holds one line per module, `module=m1,m2,...` (the modules it may include, itself
# among them); SOURCE_ROOT is engine/src; STAMP is touched when every include is allowed.
# Headers outside the modules (`ascii.h`, the shared text library's) are not checked.
file(STRINGS "${RULES}" rules)
set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 module)
  list(GET parts 1 allowed_text)
  string(REPLACE "," ";" allowed "${allowed_text}")
  file(GLOB files "${SOURCE_ROOT}/${module}/*.h" "${SOURCE_ROOT}/${module}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_0-9]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_0-9]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
        string(APPEND faults "  ${shown} includes ${target}/, which module ${module} may not use\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "wrong-way includes in the engine:\n${faults}"
                      "(the modules and what each may use are listed in engine/CMakeLists.txt)")
endif()
file(TOUCH "${STAMP}")
