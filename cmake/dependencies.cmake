# pugixml and libdeflate: Debian's -dev packages natively; for the MinGW builds (and the
# sanitizer builds, so that everything is instrumented) their sources, unpacked from Debian's
# source packages by scripts/setup.sh, are compiled here. Nothing of theirs is in this repo.
set(TAVREL_DEPS_DIR "/opt/tavrel-deps/src" CACHE PATH "Where scripts/setup.sh unpacked the sources")

if(TAVREL_DEPS_FROM_SOURCE)
  file(GLOB pugixml_dirs "${TAVREL_DEPS_DIR}/pugixml-*")
  file(GLOB libdeflate_dirs "${TAVREL_DEPS_DIR}/libdeflate-*")
  list(FILTER pugixml_dirs EXCLUDE REGEX "\\.(dsc|gz|xz)$")
  list(FILTER libdeflate_dirs EXCLUDE REGEX "\\.(dsc|gz|xz)$")
  if(NOT pugixml_dirs OR NOT libdeflate_dirs)
    message(FATAL_ERROR "pugixml/libdeflate sources not found in ${TAVREL_DEPS_DIR}; run scripts/setup.sh")
  endif()
  list(GET pugixml_dirs 0 pugixml_dir)
  list(GET libdeflate_dirs 0 libdeflate_dir)

  add_library(tavrel_pugixml STATIC "${pugixml_dir}/src/pugixml.cpp")
  target_include_directories(tavrel_pugixml SYSTEM PUBLIC "${pugixml_dir}/src")

  file(GLOB libdeflate_sources "${libdeflate_dir}/lib/*.c" "${libdeflate_dir}/lib/*/*.c")
  add_library(tavrel_libdeflate STATIC ${libdeflate_sources})
  target_include_directories(tavrel_libdeflate SYSTEM PUBLIC "${libdeflate_dir}")
  target_compile_options(tavrel_libdeflate PRIVATE -O2)
  set_target_properties(tavrel_pugixml tavrel_libdeflate PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(tavrel::pugixml ALIAS tavrel_pugixml)
  add_library(tavrel::libdeflate ALIAS tavrel_libdeflate)
else()
  find_package(pugixml REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(tavrel::pugixml ALIAS pugixml::pugixml)
  add_library(tavrel::libdeflate ALIAS PkgConfig::LIBDEFLATE)
endif()
