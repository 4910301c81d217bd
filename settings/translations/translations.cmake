# The program's texts for Qt Linguist. lupdate reads them from every source of the tree (the
# target "update_translations" refreshes the .ts files here); the build files each catalogue's
# texts under the one context "Kestrova" (texts are keyed by their English wording, and a file's
# own text helper asks with a context of its own, which lupdate cannot see), builds the .qm
# with lrelease and carries it as a resource under ":/i18n", where settings/app_language.cpp
# finds it. Texts go through kv::tr or a file's text helper; each helper named below is read as
# tr by lupdate.
# Qt Linguist (Debian's qt6-tools-dev, scripts/install-deps.sh translations) brings LLVM and the
# Qt tools along; the build does without it: each .qm is kept in the tree beside its .ts, and
# without Linguist the program carries those. With it, the build makes them from the .ts files,
# "update_translations" writes them beside the .ts files too, and a test build fails while a
# copy in the tree differs.
find_package(Qt6 QUIET COMPONENTS LinguistTools)
set(kestrova_translations_folder ${CMAKE_CURRENT_LIST_DIR})

set(kestrova_text_helpers
  agentText
  aiPaneText
  aliasText
  appCalendarText
  appQuickActionText
  appRoomsText
  argumentText
  audioText
  backupText
  bridgeText
  calcText
  calendarPaneText
  cameraText
  cardText
  chatSectionText
  chatText
  checkText
  chipText
  clientText
  clipboardPaneText
  colorText
  columnPickerText
  composerText
  coordinatorText
  counterText
  dateText
  detailsText
  dictationText
  dictionaryText
  discoveryText
  editorText
  edsText
  emojiPaneText
  emojiText
  emptyText
  extensionSettingsText
  fallbacksText
  feedText
  fileSearchText
  formatText
  formText
  formViewText
  formattingText
  headerText
  historyListText
  historyScreenText
  historyText
  hyperKeyText
  hyperText
  icsText
  infoText
  installText
  installerText
  launcherText
  layoutText
  layoutsText
  listText
  listViewText
  localizedKindText
  managerText
  mcpSettingsText
  mcpText
  menuBarText
  menuText
  modelText
  navigationPaneText
  notesPaneText
  notesText
  operationText
  paneText
  panelText
  pickerListText
  pickerScreenText
  pickerText
  pillText
  presetText
  previewText
  promptText
  providersStateText
  quickActionText
  quickActionsPaneText
  quicklinkViewText
  repositoryText
  roomText
  roomsScreenText
  roomsText
  runnerText
  say
  scheduleText
  screenText
  sectionText
  sectionTitle
  segmentText
  settingsFileText
  settingsHostText
  sizesText
  sourcesText
  streamFrameText
  subscriptionText
  supportText
  switchText
  switcherText
  systemActionsText
  timesText
  trFallbacks
  trItems
  trSection
  trText
  trayText
  turnRunnerText
  uninstallText
  updateText
  viewText
  visibilityText
  webLinkText
  windowText
)

function(kestrova_add_translations target)
  file(GLOB ts_files ${kestrova_translations_folder}/kestrova_*.ts)
  if(NOT TARGET Qt6::lrelease)
    set(qm_files "")
    foreach(ts IN LISTS ts_files)
      get_filename_component(name ${ts} NAME_WE)
      if(NOT EXISTS ${kestrova_translations_folder}/${name}.qm)
        message(FATAL_ERROR "${name}.ts has no ${name}.qm beside it: install Qt Linguist "
                            "(scripts/install-deps.sh translations) to build it")
      endif()
      list(APPEND qm_files ${kestrova_translations_folder}/${name}.qm)
    endforeach()
    qt_add_resources(${target} "${target}_translations" PREFIX "/i18n" BASE ${kestrova_translations_folder} FILES ${qm_files})
    return()
  endif()
  set(aliases "")
  foreach(helper IN LISTS kestrova_text_helpers)
    list(APPEND aliases "tr+=${helper}")
  endforeach()
  list(JOIN aliases "," alias_option)
  # The source folders only: the build folder may sit inside the tree.
  file(GLOB folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*)
  set(sources "")
  foreach(folder IN LISTS folders)
    get_filename_component(folder_name ${folder} NAME)
    if(NOT IS_DIRECTORY ${folder} OR folder_name MATCHES "^(build.*|bench|testing|tools|scripts|docs|cmake)$")
      continue()
    endif()
    file(GLOB_RECURSE found LIST_DIRECTORIES false ${folder}/*.cpp ${folder}/*.h ${folder}/*.inc)
    list(APPEND sources ${found})
  endforeach()
  # The emoji catalogue is data: one string literal of a hundred kilobytes.
  list(FILTER sources EXCLUDE REGEX "(_test|_tests|_benchmark|_fuzz)\\.cpp$|/fuzz/|/emoji_catalog\\.inc$")
  qt_add_lupdate(${target}
    TS_FILES ${ts_files}
    SOURCES ${sources}
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}
    OPTIONS -no-obsolete -locations none -tr-function-alias ${alias_option})
  set(qm_files "")
  foreach(ts IN LISTS ts_files)
    get_filename_component(name ${ts} NAME_WE)
    set(flat ${CMAKE_CURRENT_BINARY_DIR}/i18n/${name}.ts)
    set(qm ${CMAKE_CURRENT_BINARY_DIR}/i18n/${name}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -DIN=${ts} -DOUT=${flat} -P ${kestrova_translations_folder}/one_context.cmake
      COMMAND Qt6::lrelease -silent ${flat} -qm ${qm}
      DEPENDS ${ts} ${kestrova_translations_folder}/one_context.cmake
      VERBATIM)
    list(APPEND qm_files ${qm})
    add_custom_target(${name}_qm DEPENDS ${qm})
    kestrova_generated_file(${name}_qm ${qm} ${kestrova_translations_folder}/${name}.qm)
    # Refreshing the catalogues from the sources refreshes their compiled copies in the tree.
    # update_translations runs lupdate first; the copy then remakes the .qm from the new .ts.
    add_custom_target(${name}_qm_after_lupdate
      COMMAND ${CMAKE_COMMAND} -DIN=${ts} -DOUT=${flat} -P ${kestrova_translations_folder}/one_context.cmake
      COMMAND Qt6::lrelease -silent ${flat} -qm ${kestrova_translations_folder}/${name}.qm
      VERBATIM)
    add_dependencies(${name}_qm_after_lupdate ${target}_lupdate)
    add_dependencies(update_translations ${name}_qm_after_lupdate)
  endforeach()
  qt_add_resources(${target} "${target}_translations" PREFIX "/i18n" BASE ${CMAKE_CURRENT_BINARY_DIR}/i18n FILES ${qm_files})
endfunction()
