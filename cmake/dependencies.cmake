# pugixml, libdeflate and nettle: Debian's -dev packages natively; for the MinGW builds (and the
# sanitizer builds, so that everything is instrumented) their sources, unpacked from Debian's
# source packages by scripts/setup.sh, are compiled here. Nothing of theirs is in this repo.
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
  # nettle: the portable C sources of the ciphers, hashes, modes and Base64 the engine calls (no
  # assembly, no configure step), and its headers under nettle/ as an installed nettle has them
  file(GLOB nettle_dirs "${TAVREL_DEPS_DIR}/nettle-*")
  list(FILTER nettle_dirs EXCLUDE REGEX "\\.(dsc|gz|xz|asc)$")
  if(NOT nettle_dirs)
    message(FATAL_ERROR "nettle sources not found in ${TAVREL_DEPS_DIR}; run scripts/setup.sh")
  endif()
  list(GET nettle_dirs 0 nettle_dir)
  set(nettle_sources
      aes-decrypt-internal.c aes-decrypt.c aes-decrypt-table.c aes128-decrypt.c aes192-decrypt.c
      aes256-decrypt.c aes-encrypt-internal.c aes-encrypt.c aes-encrypt-table.c aes128-encrypt.c
      aes192-encrypt.c aes256-encrypt.c aes-invert-internal.c aes-set-key-internal.c
      aes-set-encrypt-key.c aes-set-decrypt-key.c aes128-set-encrypt-key.c
      aes128-set-decrypt-key.c aes192-set-encrypt-key.c aes192-set-decrypt-key.c
      aes256-set-encrypt-key.c aes256-set-decrypt-key.c arctwo.c des.c des3.c cbc.c cfb.c
      md2.c md2-meta.c md4.c md4-meta.c md5.c md5-compress.c md5-meta.c ripemd160.c
      ripemd160-compress.c ripemd160-meta.c sha1.c sha1-compress.c sha1-meta.c sha256.c
      sha256-compress.c sha224-meta.c sha256-meta.c sha512.c sha512-compress.c sha384-meta.c
      sha512-meta.c hmac.c base64-decode.c base64-encode.c memxor.c memxor3.c write-be32.c
      write-le32.c write-le64.c)
  list(TRANSFORM nettle_sources PREPEND "${nettle_dir}/")
  add_library(tavrel_nettle STATIC ${nettle_sources})
  file(GLOB nettle_headers "${nettle_dir}/*.h")
  file(COPY ${nettle_headers} DESTINATION "${CMAKE_BINARY_DIR}/nettle-include/nettle")
  target_include_directories(tavrel_nettle SYSTEM PUBLIC "${CMAKE_BINARY_DIR}/nettle-include")
  target_include_directories(tavrel_nettle PRIVATE "${nettle_dir}")
  target_compile_options(tavrel_nettle PRIVATE -O2 -w)
  set_target_properties(tavrel_pugixml tavrel_libdeflate tavrel_nettle
                        PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(tavrel::nettle ALIAS tavrel_nettle)
  add_library(tavrel::pugixml ALIAS tavrel_pugixml)
  add_library(tavrel::libdeflate ALIAS tavrel_libdeflate)
else()
  find_package(pugixml REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(tavrel::pugixml ALIAS pugixml::pugixml)
  add_library(tavrel::libdeflate ALIAS PkgConfig::LIBDEFLATE)
  pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
  add_library(tavrel::nettle ALIAS PkgConfig::NETTLE)
endif()
