# One INTERFACE target carries the strictness for every target of the project.
add_library(fiscora_common INTERFACE)
target_compile_features(fiscora_common INTERFACE cxx_std_20)
target_compile_options(fiscora_common INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor
  $<$<BOOL:${FISCORA_WERROR}>:-Werror>
  $<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2 -fstack-protector-strong>)
target_compile_definitions(fiscora_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS
  $<$<BOOL:${FISCORA_DEV_LOG}>:FISCORA_DEV_LOG=1>)
target_link_options(fiscora_common INTERFACE
  $<$<CONFIG:Release>:-Wl,-z,relro,-z,now>)

if(FISCORA_SANITIZE)
  target_compile_options(fiscora_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(fiscora_common INTERFACE -fsanitize=address,undefined)
endif()
