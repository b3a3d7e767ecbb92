# Run by the target pot: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DMSGIDS=... -P pot.cmake
foreach(_tool xgettext msgcat msgmerge msgattrib)
  string(TOUPPER ${_tool} _var)
  find_program(${_var} ${_tool} REQUIRED)
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

# Relative names keep the references in the catalogues the same on every machine.
file(GLOB_RECURSE _code RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h)
file(GLOB_RECURSE _forms RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.ui)
list(SORT _code)
list(SORT _forms)

# A comment that begins with "TRANSLATORS:" right before a marked text goes with it.
set(_common --from-code=UTF-8 --add-comments=TRANSLATORS: --force-po --package-name=Kestro
            "--copyright-holder=The Kestro developers")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Tr(Translate, "text") is the core's form with a translation function passed in; ACTION
# declares a command with its caption second.
run(${XGETTEXT} ${_common} -k -kTr -kTr:2 -kTrQ -kN_ -kACTION:2 -o ${WORK_DIR}/code.pot ${_code})
set(_parts ${WORK_DIR}/code.pot)
if(_forms)
  run(${XGETTEXT} ${_common} --its=${SOURCE_DIR}/cmake/qt-ui.its -o ${WORK_DIR}/forms.pot ${_forms})
  list(APPEND _parts ${WORK_DIR}/forms.pot)
endif()
execute_process(COMMAND ${MSGIDS} OUTPUT_FILE ${WORK_DIR}/variables.pot COMMAND_ERROR_IS_FATAL ANY)
list(APPEND _parts ${WORK_DIR}/variables.pot)
run(${MSGCAT} --use-first -o ${SOURCE_DIR}/po/Kestroapp.pot ${_parts})

run(${XGETTEXT} ${_common} -k -kTrHint -kNH_ -o ${SOURCE_DIR}/po/Kestrohints.pot ${_code})

foreach(_domain Kestroapp Kestrohints)
  file(READ ${SOURCE_DIR}/po/${_domain}.pot _text)
  string(REPLACE "# SOME DESCRIPTIVE TITLE." "# Texts of the Kestro program, domain ${_domain}." _text "${_text}")
  file(WRITE ${SOURCE_DIR}/po/${_domain}.pot "${_text}")
endforeach()

file(GLOB _po ${SOURCE_DIR}/po/*/*.po)
foreach(_file ${_po})
  get_filename_component(_domain ${_file} NAME_WE)
  run(${MSGMERGE} --quiet --update --backup=none ${_file} ${SOURCE_DIR}/po/${_domain}.pot)
  # Texts gone from the program leave the catalogue; the history keeps them.
  run(${MSGATTRIB} --no-obsolete -o ${_file} ${_file})
endforeach()
