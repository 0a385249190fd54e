# Copies the application assets into ${CMAKE_BINARY_DIR}/assets, where the tests
# (FISCORA_ASSETS_DIR) and the programs read them at run time: the repository's
# assets/ folder plus the Arimo fonts of Debian's fonts-croscore package, which
# the DANFSe embeds and which we do not commit.
set(FISCORA_ARIMO_DIR "/usr/share/fonts/truetype/croscore" CACHE PATH
    "Folder holding Arimo-Regular.ttf and Arimo-Bold.ttf (Debian package fonts-croscore)")

set(FISCORA_ASSETS_OUTPUT_DIR "${CMAKE_BINARY_DIR}/assets")
set(_fiscora_fonts "${FISCORA_ARIMO_DIR}/Arimo-Regular.ttf" "${FISCORA_ARIMO_DIR}/Arimo-Bold.ttf")
foreach(_font ${_fiscora_fonts})
  if(NOT EXISTS "${_font}")
    message(WARNING "${_font} not found: install fonts-croscore (scripts/setup) or set FISCORA_ARIMO_DIR")
  endif()
endforeach()
# The screens draw their icons from the Material Design icon font (Debian
# package fonts-material-design-icons-iconfont), copied beside the Arimo fonts.
set(FISCORA_MATERIAL_ICONS_FONT
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf" CACHE FILEPATH
    "The Material Design icon font (Debian package fonts-material-design-icons-iconfont)")
if(NOT EXISTS "${FISCORA_MATERIAL_ICONS_FONT}")
  message(WARNING "${FISCORA_MATERIAL_ICONS_FONT} not found: install fonts-material-design-icons-iconfont "
                  "(scripts/setup) or set FISCORA_MATERIAL_ICONS_FONT")
endif()
list(APPEND _fiscora_fonts "${FISCORA_MATERIAL_ICONS_FONT}")

file(GLOB_RECURSE _fiscora_asset_sources CONFIGURE_DEPENDS
  RELATIVE "${CMAKE_SOURCE_DIR}/assets" "${CMAKE_SOURCE_DIR}/assets/*")
set(_fiscora_asset_outputs)
foreach(_asset ${_fiscora_asset_sources})
  add_custom_command(
    OUTPUT "${FISCORA_ASSETS_OUTPUT_DIR}/${_asset}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_SOURCE_DIR}/assets/${_asset}"
            "${FISCORA_ASSETS_OUTPUT_DIR}/${_asset}"
    DEPENDS "${CMAKE_SOURCE_DIR}/assets/${_asset}"
    COMMENT "Copying asset ${_asset}" VERBATIM)
  list(APPEND _fiscora_asset_outputs "${FISCORA_ASSETS_OUTPUT_DIR}/${_asset}")
endforeach()
foreach(_font ${_fiscora_fonts})
  get_filename_component(_font_name "${_font}" NAME)
  add_custom_command(
    OUTPUT "${FISCORA_ASSETS_OUTPUT_DIR}/fonts/${_font_name}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_font}" "${FISCORA_ASSETS_OUTPUT_DIR}/fonts/${_font_name}"
    DEPENDS "${_font}"
    COMMENT "Copying font ${_font_name}" VERBATIM)
  list(APPEND _fiscora_asset_outputs "${FISCORA_ASSETS_OUTPUT_DIR}/fonts/${_font_name}")
endforeach()

add_custom_target(fiscora_assets ALL DEPENDS ${_fiscora_asset_outputs})

# Every executable (tests above all) reads the assets at run time, so none may
# run against a stale copy. Deferred to the end of the top-level CMakeLists.txt,
# once every folder has made its targets.
function(_fiscora_assets_before_executables dir)
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      add_dependencies(${_target} fiscora_assets)
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(_subdir ${_subdirs})
    _fiscora_assets_before_executables("${_subdir}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _fiscora_assets_before_executables "${CMAKE_SOURCE_DIR}")
