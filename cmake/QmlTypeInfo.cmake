# Type descriptions of QML modules that the plug-in registers at run time, for the documents'
# compiler only.
#
# The plug-in registers its singletons and types by hand when it starts (qmlRegister*), so
# qmlcachegen cannot see them: every binding that reads one (a theme colour, the text size, a
# file state) was left uncompiled and ran through the engine's interpreter. A module described
# here gets a directory of its own under OUTPUT_DIR with a qmldir and a .qmltypes made by moc and
# qmltyperegistrar from DECLARATIONS (a header of QML_FOREIGN declarations naming the classes)
# and the classes' own HEADERS. The plug-in still registers the types at run time as before;
# nothing made here is compiled or loaded.
#
#   talvoro_qml_type_info(<out-var> OUTPUT_DIR <dir> URI <uri> DECLARATIONS <header>
#                         HEADERS <header>...)
#
# <out-var> receives the files made, for a custom target that the documents' module depends on.
function(talvoro_qml_type_info out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIR;URI;DECLARATIONS" "HEADERS")
  string(REPLACE "." "/" uri_path "${arg_URI}")
  string(REPLACE "." "_" uri_name "${arg_URI}")
  set(module_dir "${arg_OUTPUT_DIR}/${uri_path}")
  set(work_dir "${CMAKE_CURRENT_BINARY_DIR}/${uri_name}_typeinfo")
  file(MAKE_DIRECTORY "${module_dir}" "${work_dir}")

  # moc expands the QML_* macros only with Qt's headers in reach.
  set(moc_includes)
  foreach(qt_target IN ITEMS Qt6::Core Qt6::Qml)
    get_target_property(qt_includes ${qt_target} INTERFACE_INCLUDE_DIRECTORIES)
    list(TRANSFORM qt_includes PREPEND "-I")
    list(APPEND moc_includes ${qt_includes})
  endforeach()
  list(REMOVE_DUPLICATES moc_includes)

  set(class_jsons)
  foreach(header IN LISTS arg_HEADERS)
    get_filename_component(name "${header}" NAME_WE)
    set(json "${work_dir}/${name}.moc.json")
    add_custom_command(OUTPUT "${json}"
      COMMAND Qt6::moc --output-json ${moc_includes} -o "${work_dir}/${name}.moc" "${header}"
      DEPENDS "${header}" Qt6::moc
      VERBATIM)
    list(APPEND class_jsons "${json}")
  endforeach()
  set(declarations_json "${work_dir}/declarations.moc.json")
  add_custom_command(OUTPUT "${declarations_json}"
    COMMAND Qt6::moc --output-json ${moc_includes} -o "${work_dir}/declarations.moc" "${arg_DECLARATIONS}"
    DEPENDS "${arg_DECLARATIONS}" Qt6::moc
    VERBATIM)

  # qmltyperegistrar reads moc's collected form; the classes' own descriptions are "foreign"
  # types to it, and Qt's own modules' metatypes let it place their base classes.
  set(classes "${work_dir}/classes.json")
  set(declarations "${work_dir}/declarations.json")
  add_custom_command(OUTPUT "${classes}" "${declarations}"
    COMMAND Qt6::moc --collect-json -o "${classes}" ${class_jsons}
    COMMAND Qt6::moc --collect-json -o "${declarations}" "${declarations_json}"
    DEPENDS ${class_jsons} "${declarations_json}"
    VERBATIM)

  # Qt installs its modules' metatypes beside its libraries.
  get_target_property(qt_core_library Qt6::Core LOCATION)
  get_filename_component(qt_metatypes_dir "${qt_core_library}" DIRECTORY)
  set(qt_metatypes_dir "${qt_metatypes_dir}/metatypes")
  set(foreign "${classes}")
  foreach(qt_module IN ITEMS core gui qml quick)
    file(GLOB qt_json "${qt_metatypes_dir}/qt6${qt_module}_*metatypes.json")
    list(APPEND foreign ${qt_json})
  endforeach()
  list(JOIN foreign "," foreign)

  set(qmltypes "${module_dir}/plugins.qmltypes")
  set(qmldir "${module_dir}/qmldir")
  add_custom_command(OUTPUT "${qmltypes}"
    COMMAND Qt6::qmltyperegistrar --import-name "${arg_URI}" --major-version 1 --minor-version 0
            --generate-qmltypes "${qmltypes}" --foreign-types "${foreign}"
            -o "${work_dir}/registrations.cpp" "${declarations}"
    DEPENDS "${classes}" "${declarations}" Qt6::qmltyperegistrar
    VERBATIM)
  file(WRITE "${work_dir}/qmldir.in" "module ${arg_URI}\ntypeinfo plugins.qmltypes\ndepends QtQuick\n")
  configure_file("${work_dir}/qmldir.in" "${qmldir}" COPYONLY)
  set(${out_var} "${qmltypes}" "${qmldir}" PARENT_SCOPE)
endfunction()
