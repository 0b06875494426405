# Warnings applied to Tavrel's own targets (never to the dependencies built from source).
function(tavrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 sees overlapping copies inside std::string's operator+ that cannot happen
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(TAVREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Windows executables carry their runtime inside: no DLL beside the exe.
function(tavrel_windows_executable target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # lets the 32-bit build use up to 4 GB of address space on 64-bit Windows
      target_link_options(${target} PRIVATE -Wl,--large-address-aware)
    endif()
  endif()
endfunction()
