# Run after the resource table is generated: its file-name lookup passes the name straight to strcmp,
# so a null name would crash where the data lookup answers null. Guard it the same way.
# Usage: cmake -DDIR=<folder of the generated BinaryData*.cpp> -P GuardResourceLookup.cmake
set(unguarded "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
set(guarded "if (resourceNameUTF8 != nullptr && strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
file(GLOB sources "${DIR}/BinaryData*.cpp")
set(found FALSE)
foreach(source ${sources})
    file(READ "${source}" text)
    string(FIND "${text}" "${unguarded}" at)
    if(NOT at EQUAL -1)
        string(REPLACE "${unguarded}" "${guarded}" text "${text}")
        file(WRITE "${source}" "${text}")
        set(found TRUE)
    endif()
endforeach()
if(NOT found)
    message(FATAL_ERROR "GuardResourceLookup: the generated file-name lookup has changed; check its null handling")
endif()
