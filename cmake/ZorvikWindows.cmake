# Flags shared by every Windows target: Unicode, Windows 7 API level, static C/C++ runtime.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffunction-sections -fdata-sections)
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
# GCC warns about casts between function pointer types that Windows APIs require.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-cast-function-type>)
add_link_options($<$<CONFIG:Release>:-s>)
