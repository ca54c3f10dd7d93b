# The program's translations: translations/*.ts compiled by lrelease into
# .qm files that are embedded in the resources under :/translations.
# The .ts files are brought up to date with the sources only on request:
#   cmake --build build --target update_translations
find_package(Qt5LinguistTools 5.15 REQUIRED)

file(GLOB VSENDER_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/translations/*.ts)
set_source_files_properties(${VSENDER_TS_FILES} PROPERTIES OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/translations)
qt5_add_translation(VSENDER_QM_FILES ${VSENDER_TS_FILES})

set(VSENDER_TRANSLATIONS_QRC ${CMAKE_BINARY_DIR}/translations/translations.qrc)
set(qrc_entries "")
foreach(qm ${VSENDER_QM_FILES})
  get_filename_component(qm_name ${qm} NAME)
  string(APPEND qrc_entries "        <file>${qm_name}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${VSENDER_TRANSLATIONS_QRC} CONTENT
  "<RCC>\n    <qresource prefix=\"/translations\">\n${qrc_entries}    </qresource>\n</RCC>\n")

# rcc is run here rather than by AUTORCC, so that it waits for lrelease.
set(VSENDER_TRANSLATIONS_CPP ${CMAKE_BINARY_DIR}/translations/qrc_translations.cpp)
add_custom_command(OUTPUT ${VSENDER_TRANSLATIONS_CPP}
  COMMAND Qt5::rcc --name translations --output ${VSENDER_TRANSLATIONS_CPP} ${VSENDER_TRANSLATIONS_QRC}
  DEPENDS ${VSENDER_TRANSLATIONS_QRC} ${VSENDER_QM_FILES}
  COMMENT "Embedding the translations")
set_source_files_properties(${VSENDER_TRANSLATIONS_CPP} PROPERTIES SKIP_AUTOGEN ON)
target_sources(vsender_core PRIVATE ${VSENDER_TRANSLATIONS_CPP})

add_custom_target(update_translations
  COMMAND ${CMAKE_COMMAND} -E env LUPDATE=$<TARGET_FILE:Qt5::lupdate>
          ${CMAKE_SOURCE_DIR}/scripts/update-translations.sh
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Updating translations/*.ts from the sources"
  VERBATIM)
