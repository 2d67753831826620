# Makes the Windows edition's two packages from a built Windows tree, in cmake -P mode
# (the VelmarindWindowsPackages target runs it):
#   NAME.zip        the plug-ins and programs in a folder, to copy by hand
#   NAME-setup.exe  the NSIS installer (installer.nsi)
# Every binary is stripped, then signed when SIGN_COMMAND is set (a command that signs
# the file named after it in place, e.g. osslsigncode or signtool wrapped in a script);
# the installer is signed last. We have no certificate yet: by default nothing is signed.
# Variables: NAME OUT_DIR VST3_BUNDLE CLAP_FILE STANDALONE GATE_TOOL STRIP MAKENSIS
#            INSTALLER_SCRIPT VERSION README CHANGELOG LICENCES [SIGN_COMMAND]
set(stage "${OUT_DIR}/${NAME}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/VST3" "${stage}/CLAP")
file(COPY "${VST3_BUNDLE}" DESTINATION "${stage}/VST3")
file(COPY "${CLAP_FILE}" "${STANDALONE}" "${GATE_TOOL}" DESTINATION "${stage}")
file(RENAME "${stage}/Velmarind Noisegate.clap" "${stage}/CLAP/Velmarind Noisegate.clap")
file(COPY_FILE "${README}" "${stage}/README.md")
file(COPY_FILE "${CHANGELOG}" "${stage}/changelog.txt")
file(COPY_FILE "${LICENCES}" "${stage}/LICENCES.txt")

function(sign file)
  if(SIGN_COMMAND)
    separate_arguments(command NATIVE_COMMAND "${SIGN_COMMAND}")
    execute_process(COMMAND ${command} "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

get_filename_component(bundle_name "${VST3_BUNDLE}" NAME)
get_filename_component(standalone_name "${STANDALONE}" NAME)
get_filename_component(gate_name "${GATE_TOOL}" NAME)
foreach(binary "VST3/${bundle_name}/Contents/x86_64-win/${bundle_name}" "CLAP/Velmarind Noisegate.clap"
               "${standalone_name}" "${gate_name}")
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${stage}/${binary}" COMMAND_ERROR_IS_FATAL ANY)
  sign("${stage}/${binary}")
endforeach()

file(REMOVE "${OUT_DIR}/${NAME}.zip")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${NAME}.zip" --format=zip "${NAME}"
                WORKING_DIRECTORY "${OUT_DIR}" COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DVERSION=${VERSION}" "-DSTAGE=${stage}"
                        "-DOUTFILE=${OUT_DIR}/${NAME}-setup.exe" "${INSTALLER_SCRIPT}"
                COMMAND_ERROR_IS_FATAL ANY)
sign("${OUT_DIR}/${NAME}-setup.exe")
