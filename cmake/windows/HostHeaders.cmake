# Header-only libraries of the build machine, lent to the Windows build: only the library's own
# folder is put on the include path, through a link in the build tree, never the whole
# /usr/include, which holds Linux headers.

# Links /usr/include/<folder> into its own include folder in the build tree; that folder goes in `out_var`.
function(cantorio_host_headers folder out_var)
  set(dir ${CMAKE_BINARY_DIR}/host-headers/${folder})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK /usr/include/${folder} ${dir}/${folder} SYMBOLIC)
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

# The imported header-only target `target` over `include_dir`, unless it exists already.
function(cantorio_header_target target include_dir)
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
  endif()
endfunction()
