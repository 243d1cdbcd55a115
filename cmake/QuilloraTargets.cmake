# Compiler settings every target of ours shares: strict warnings. The presets make them errors
# (CMAKE_COMPILE_WARNING_AS_ERROR), where the compiler is the one we test with; a packager's
# plain build leaves them warnings, so that a newer compiler's new warning does not stop it.
function(quillora_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
endfunction()
