# The translation catalogues: po/LANGUAGE/DOMAIN.po, compiled into the program's folder as
# bin/locale/LANGUAGE/LC_MESSAGES/DOMAIN.mo, where the program and the tests read them.
find_program(MSGFMT msgfmt REQUIRED)

file(GLOB KESTRO_PO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*/*.po)
set(KESTRO_MO_FILES)
foreach(_po ${KESTRO_PO_FILES})
  get_filename_component(_domain ${_po} NAME_WE)
  get_filename_component(_dir ${_po} DIRECTORY)
  get_filename_component(_lang ${_dir} NAME)
  set(_mo_dir ${CMAKE_BINARY_DIR}/bin/locale/${_lang}/LC_MESSAGES)
  add_custom_command(
    OUTPUT ${_mo_dir}/${_domain}.mo
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_mo_dir}
    COMMAND ${MSGFMT} --check -o ${_mo_dir}/${_domain}.mo ${_po}
    DEPENDS ${_po}
    COMMENT "Compiling ${_lang}/${_domain}.po"
    VERBATIM)
  list(APPEND KESTRO_MO_FILES ${_mo_dir}/${_domain}.mo)
endforeach()
add_custom_target(translations ALL DEPENDS ${KESTRO_MO_FILES})

# Regenerates po/*.pot from the sources and the variables' texts and merges them into every
# .po; run by hand (cmake --build BUILD --target pot), never as part of a build.
add_custom_target(pot
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/pot
          -DMSGIDS=$<TARGET_FILE:kestro-msgids> -P ${CMAKE_SOURCE_DIR}/cmake/pot.cmake
  DEPENDS kestro-msgids
  COMMENT "Regenerating po/Kestroapp.pot and po/Kestrohints.pot"
  VERBATIM)
