# SPDX-License-Identifier: Apache-2.0
# moc's output is Qt's code, not ours: each target's mocs_compilation.cpp is
# compiled without the project's extra warnings and -Werror, so that a newer
# moc cannot break the build. Call once, after every target is defined.
function(talu_relax_generated_code dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    talu_relax_generated_code(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(automoc AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(bin ${target} BINARY_DIR)
      set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-Wno-error;-Wno-shadow;-Wno-conversion;-Wno-sign-conversion")
    endif()
  endforeach()
endfunction()
